// corvadock-pack: makes CorvaDock firmware files for tests, the simulator and demonstrations.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>

#include "pack/pack.h"

namespace {

using corva::pack::Bytes;

corva::pack::Payload PayloadNamed(const std::string& name) {
  if (name == "random") return corva::pack::Payload::Random;
  if (name == "zero") return corva::pack::Payload::Zero;
  return corva::pack::Payload::Firmware;
}

bool Write(const std::string& path, const Bytes& data) {
  if (corva::pack::WriteFile(path, data)) return true;
  std::fprintf(stderr, "corvadock-pack: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Makes CorvaDock firmware files: stack and bootloader images, the BT/Wi-Fi module archive\n"
      "(rm5200.zip) and .cbz packages."};
  app.require_subcommand(1);
  const std::vector<std::string> payloads = {"firmware", "random", "zero"};

  // image
  auto* image = app.add_subcommand("image", "a stack ('A') or bootloader ('B') image");
  std::string kind = "app", bootKind = "N", bspVersion = "1.0.0", model = "CRVDOCK", bsp, version, payload = "firmware",
              imageOut;
  uint64_t size = 1 << 20;
  uint32_t seed = 1;
  bool noMarker = false;
  image->add_option("--kind", kind, "app or boot")->check(CLI::IsMember({"app", "boot"}))->capture_default_str();
  image->add_option("--boot-kind", bootKind, "third BSP character, N to Z for the maker's edition")->capture_default_str();
  image->add_option("--boot-version", bspVersion, "BSP (bootloader) version, e.g. 2.1.3")->capture_default_str();
  image->add_option("--model", model, "seven model characters of the BSP text")->capture_default_str();
  image->add_option("--bsp", bsp, "the whole BSP text at offset 85 (overrides the three above)");
  image->add_option("--version", version,
                    "version text after the marker, e.g. CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27 or "
                    "CorvaDock_WiFi_V2.13 Jan 5 2015 09:08:07");
  image->add_flag("--no-marker", noMarker, "write no version marker");
  image->add_option("--size", size, "image size in bytes")->capture_default_str();
  image->add_option("--payload", payload, "firmware (about 50% compressible), random or zero")
      ->check(CLI::IsMember(payloads))
      ->capture_default_str();
  image->add_option("--seed", seed, "payload seed")->capture_default_str();
  image->add_option("-o,--output", imageOut, "output file")->required();

  // module
  auto* module = app.add_subcommand("module", "the BT/Wi-Fi module archive rm5200.zip");
  std::string moduleVersion = "2.0.11, BT3.0, Mar 10 2016 14:22:05", moduleOut;
  uint64_t ramdiskSize = 256 * 1024;
  bool noRamdisk = false, noInfo = false;
  module->add_option("--version", moduleVersion, "version text of the information block")->capture_default_str();
  module->add_option("--ramdisk-size", ramdiskSize, "decompressed ramdisk size in bytes")->capture_default_str();
  module->add_flag("--no-ramdisk", noRamdisk, "leave ramdisk.platform.gz out");
  module->add_flag("--no-info", noInfo, "leave the information block out of the ramdisk");
  module->add_option("-o,--output", moduleOut, "output file")->required();

  // package
  auto* package = app.add_subcommand("package", "a .cbz package of entries");
  std::vector<std::string> entries, folders, encrypted;
  std::string password, packageOut;
  package->add_option("entries", entries, "files to add, as FILE or NAME=FILE")->required();
  package->add_option("--folder", folders, "add a folder entry of this name");
  package->add_option("--encrypt", encrypted, "encrypt the entry of this name (needs --password)");
  package->add_option("--password", password, "password of the encrypted entries");
  package->add_option("-o,--output", packageOut, "output file")->required();

  // sample
  auto* sample = app.add_subcommand("sample", "a set of files for a Meridox upgrade: stack, bootloader, module, package");
  std::string sampleDir = ".";
  sample->add_option("directory", sampleDir, "where the files go")->capture_default_str();

  CLI11_PARSE(app, argc, argv);

  if (*image) {
    corva::pack::ImageSpec spec;
    spec.bsp = bsp.empty() ? corva::pack::BspText(bootKind.empty() ? 'N' : bootKind[0], kind == "boot" ? 'B' : 'A',
                                                  bspVersion, model)
                           : bsp;
    spec.version = version;
    spec.marker = !noMarker;
    spec.size = size;
    spec.payload = PayloadNamed(payload);
    spec.seed = seed;
    return Write(imageOut, corva::pack::MakeImage(spec)) ? 0 : 1;
  }
  if (*module) {
    corva::pack::ModuleSpec spec;
    spec.versionText = moduleVersion;
    spec.ramdisk = !noRamdisk;
    spec.infoBlock = !noInfo;
    spec.ramdiskSize = ramdiskSize;
    return Write(moduleOut, corva::pack::MakeModuleArchive(spec)) ? 0 : 1;
  }
  if (*package) {
    std::vector<corva::pack::PackageEntry> list;
    for (const auto& folder : folders) list.push_back({folder, {}, true});
    for (const auto& item : entries) {
      const size_t eq = item.find('=');
      const std::string path = eq == std::string::npos ? item : item.substr(eq + 1);
      std::string name = eq == std::string::npos ? item.substr(item.rfind('/') + 1) : item.substr(0, eq);
      auto data = corva::pack::ReadFile(path);
      if (!data) {
        std::fprintf(stderr, "corvadock-pack: cannot read %s\n", path.c_str());
        return 1;
      }
      corva::pack::PackageEntry entry{name, std::move(*data)};
      if (std::find(encrypted.begin(), encrypted.end(), name) != encrypted.end()) {
        if (password.empty()) {
          std::fprintf(stderr, "corvadock-pack: --encrypt %s needs --password\n", name.c_str());
          return 1;
        }
        entry.password = password;
      }
      list.push_back(std::move(entry));
    }
    return Write(packageOut, corva::pack::MakePackage(list)) ? 0 : 1;
  }
  if (*sample) {
    corva::pack::ImageSpec stack;
    stack.bsp = corva::pack::BspText('R', 'A', "3.0.0");
    stack.version = "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27 Mar 10 2016 14:22:05";
    stack.size = 2 << 20;
    corva::pack::ImageSpec boot;
    boot.bsp = corva::pack::BspText('R', 'B', "3.0.0");
    boot.version = "CRV_BOOT_V3.0.0";
    boot.size = 256 * 1024;
    boot.seed = 2;
    const Bytes stackImage = corva::pack::MakeImage(stack);
    const Bytes bootImage = corva::pack::MakeImage(boot);
    const Bytes moduleArchive = corva::pack::MakeModuleArchive({});
    const Bytes cbz = corva::pack::MakePackage(
        {{"stack.bin", stackImage}, {"boot.bin", bootImage}, {"rm5200.zip", moduleArchive}});
    const std::string dir = sampleDir.empty() ? "." : sampleDir;
    std::error_code error;
    std::filesystem::create_directories(dir, error);  // the folder asked for is made, as mkdir -p would
    if (error) {
      std::fprintf(stderr, "corvadock-pack: cannot make the folder %s: %s\n", dir.c_str(), error.message().c_str());
      return 1;
    }
    const bool ok = Write(dir + "/stack.bin", stackImage) && Write(dir + "/boot.bin", bootImage) &&
                    Write(dir + "/rm5200.zip", moduleArchive) && Write(dir + "/meridox.cbz", cbz);
    if (ok) std::printf("%s/stack.bin %s/boot.bin %s/rm5200.zip %s/meridox.cbz\n", dir.c_str(), dir.c_str(), dir.c_str(), dir.c_str());
    return ok ? 0 : 1;
  }
  return 0;
}
