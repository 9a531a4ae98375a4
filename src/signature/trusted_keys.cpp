#include "signature/trusted_keys.h"

#include <algorithm>

#include "platform/files.h"

namespace corva::signature {

namespace {

std::string ReadFailure(const platform::FileRead& read) {
  switch (read.status) {
    case platform::FileReadStatus::Ok: return {};
    case platform::FileReadStatus::Missing: return "no such file";
    case platform::FileReadStatus::Folder: return "a folder, not a key file";
    case platform::FileReadStatus::NotRegular: return read.kind + ", not a key file";
    case platform::FileReadStatus::TooBig: return "too big for a key file";
    case platform::FileReadStatus::NoPermission: return "not readable by this user";
    case platform::FileReadStatus::ReadFailed: return "cannot be read: " + read.systemError;
  }
  return "cannot be read";
}

void Take(const std::string& path, TrustedKeys* trusted) {
  std::vector<uint8_t> bytes;
  const platform::FileRead read = platform::ReadRegularFile(path, kMaxKeyFileSize, &bytes);
  if (read.status != platform::FileReadStatus::Ok) {
    trusted->problems.push_back(path + ": " + ReadFailure(read));
    return;
  }
  std::string why;
  const auto key = ReadPublicKey(std::string(bytes.begin(), bytes.end()), &why);
  if (!key) {
    trusted->problems.push_back(path + ": " + why);
    return;
  }
  const bool known = std::any_of(trusted->keys.begin(), trusted->keys.end(),
                                 [&](const PublicKey& k) { return k.id == key->id && k.key == key->key; });
  if (known) return;
  trusted->keys.push_back(*key);
  trusted->files.push_back(path);
}

bool IsKeyFileName(const std::string& name) {
  return name.size() > 4 && name.front() != '.' && name.compare(name.size() - 4, 4, ".pub") == 0;
}

}  // namespace

TrustedKeys LoadTrustedKeys(const std::vector<std::string>& folders, const std::vector<std::string>& files) {
  TrustedKeys trusted;
  for (const std::string& folder : folders) {
    std::vector<std::string> names = platform::FolderNames(folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      if (IsKeyFileName(name)) Take(folder + platform::PathSeparator() + name, &trusted);
    }
  }
  for (const std::string& file : files) Take(file, &trusted);
  return trusted;
}

}  // namespace corva::signature
