// No damaged file reaches a camera: every firmware file is read whole and judged before anything of it is
// sent, by its kind (an ".srec" down to its termination record, a ".pof" holding the image it announces, an
// ".xml" one whole XML document, none of them empty) and, where the vendor ships "SHA256SUMS" beside it, by
// its hash.
#pragma once

#include "procedures/FirmwareRelease.h"
#include "procedures/UpgradePlan.h"
#include "support/Stringcls.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ChecksumList;

// A file's verdict; the reason names the file.
struct FileVerdict { bool whole = true; std::string reason; };  // reason: one short line for standard error

// Reads the file whole and judges it as its name's ending says; with a list, its SHA-256 must be the one the
// list gives for its name (an unusable list, or one that does not name it, refuses it). Also refused: a file
// that cannot be read, and a descriptor file larger than a camera holds.
FileVerdict checkFirmwareFile(const std::string& path, const ChecksumList* list);

// What "-u" makes of a file before it sends any of it, with the list beside the file if there is one: the
// result code it ends with (ResultDone: the file may go) and, for any other, the reason. A file that cannot be
// read (missing, a folder) is ResultFileNotFound and a descriptor file over the limit ResultFileTooLarge,
// before its content is looked at; a ".pof" without a byte 0xFF is kPofWithoutMarker; every other fault is
// ResultInvalidFile.
struct UploadCheck {
    int result = 0;
    std::string reason;
};
UploadCheck checkBeforeUpload(const std::string& path);

// The result programPof gives a ".pof" file that holds no byte 0xFF; it prints no message.
inline constexpr int kPofWithoutMarker = -100;

// Each file's verdict, in the order given; the list is looked for in each file's folder.
std::vector<FileVerdict> checkFirmwareFiles(const std::vector<String::String>& paths);

// The first file of the plan's programming steps, in their order, that is not whole, with its verdict; the
// list is looked for in each file's folder.
struct DamagedFile {
    String::String path;
    FileVerdict verdict;
};
std::optional<DamagedFile> firstDamagedFile(const std::vector<PlanStep>& plan, const FirmwareFiles& files);

// "-a", "-m": when a file of the plan is damaged, says so as programming it would ("programming %s\n",
// "invalid file\n", then "\n"), with the reason on standard error, and returns true: the upgrade must not begin.
bool refuseDamagedFile(const std::vector<PlanStep>& plan, const FirmwareFiles& files);

// A plain file's size and SHA-256, read whole piece by piece, as the checks read it; nothing for a file that is
// missing, no plain file, or cannot be read whole.
struct MeasuredFile {
    uint64_t size = 0;
    std::string sha256;  // lower-case hex
};
std::optional<MeasuredFile> measureFirmwareFile(const std::string& path);

// The folder part of a path, "." when it has none: where the list beside a file is looked for.
std::string folderOf(const std::string& path);
