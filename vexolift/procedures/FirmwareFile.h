// Writing one firmware file into a camera, and the table that tells which files belong to which
// camera firmware.
#pragma once

#include "support/Stringcls.h"

class Camera;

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
