// Writing one firmware file into a camera, and the table that tells which files belong to which
// camera firmware.
#pragma once

#include "flash/Programmer.h"
#include "support/Stringcls.h"

#include <optional>
#include <string>

class Camera;
class Surroundings;

// One row: a firmware name as a camera reports it, and the lower-case prefix of its files' names.
struct FirmwareAlias {
    const char* firmwareName;
    const char* filePrefix;
};

// 14 rows, then a row whose firmwareName is null.
extern const FirmwareAlias firmwareAliasTable[];

// The file-name prefix for a camera's firmware name (in any case): the last matching row's
// prefix, or the firmware name itself; in lower case.
String::String firmwareAliasOf(const String::String& firmwareName);

// The file name of a path: the text after its last separator.
String::String fileNameOf(const String::String& path);

// What a firmware file is, told by the ending of its name in any case.
enum class FirmwareKind { Srec, Pof, Bin, Descriptor, Unknown };
FirmwareKind firmwareKindOf(const String::String& fileName);
// The flash loader that takes an image of that kind; none for the descriptor file and unknown files.
std::optional<ImageLoader> imageLoaderFor(FirmwareKind kind);

// True when the file belongs to a camera with that firmware name: its name before the last "."
// begins, in any case, with the prefix under which that firmware's files are published.
bool belongsToFirmware(const String::String& fileName, const String::String& firmwareName);

// "-u": checks that a firmware file belongs to the camera (unless forced) and writes it: an image through
// the camera's flash loader, the descriptor file into camera memory. Prints its own progress and result
// message and returns its result code.
// What is plainly wrong with a path given to "-u": none given, nothing there, or a folder; nothing otherwise.
std::optional<std::string> missingFileReason(const std::string& path);

int programFirmwareFile(Surroundings& around, Camera* camera, String::String path, bool forced);
