// Log texts that more than one part of the engine writes: kept here once.
#pragma once

namespace corva {

// The module versions: the package's, and the device's before and after the module upgrade.
constexpr const char* kBinaryBtVerFormat = "binary bt ver [%d][%d][%d]\n";
constexpr const char* kBeforeBtVerFormat = "before bt ver [%d][%d][%d]\n";
constexpr const char* kAfterBtVerFormat = "after bt ver [%d][%d][%d]\n";

// The image about to be written.
constexpr const char* kFilePathFormat = "file path : %s\n";
constexpr const char* kFileSizeFormat = "file size : %llu byte\n";

// The temporary folder's name under the user's private folder.
constexpr const char* kTempFolderName = "7c854ad0-b6ca-470a-ada8-125dad58465c";

}  // namespace corva
