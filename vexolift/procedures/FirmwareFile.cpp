// "-u": checks that a firmware file belongs to the camera and writes it, image files through the
// flash loader and the descriptor file into camera memory.
#include "procedures/FirmwareFile.h"

#include "device/CameraContainer.h"
#include "device/CameraRegisters.h"
#include "platform/Paths.h"
#include "procedures/Procedures.h"
#include "procedures/Surroundings.h"

#include "procedures/FileChecks.h"
#include "support/ConsoleText.h"

#include <cstdio>
#include <filesystem>

// The cameras' firmware names and the prefixes under which their files are published. The first
// six drop a two-letter variant suffix; the other eight map the names that OEM firmware reports
// to our own file names.
const FirmwareAlias firmwareAliasTable[] = {
    {"VX1200MC", "vx1200"},
    {"VX1200MM", "vx1200"},
    {"VX2500MC", "vx2500"},
    {"VX2500MM", "vx2500"},
    {"VX5000MC", "vx5000"},
    {"VX5000NI", "vx5000"},
    {"OMRE-GC640", "vxg0640"},
    {"OMRE-GC1280", "vxg1280"},
    {"OMRE-GM640", "vxg0640m"},
    {"QUASLEN-Q12", "vxq12"},
    {"QUASLEN-Q25", "vxq25"},
    {"TARV-LINE2K", "vxl2048"},
    {"TARV-LINE4K", "vxl4096"},
    {"TARV-AREA5", "vxa5"},
    {nullptr, nullptr},
};

String::String firmwareAliasOf(const String::String& firmwareName) {
    String::String wanted = firmwareName.toLower();
    String::String alias = firmwareName;
    for (const FirmwareAlias* row = firmwareAliasTable; row->firmwareName != nullptr; ++row) {
        if (String::String(row->firmwareName).toLower() == wanted) alias = row->filePrefix;
    }
    return alias.toLower();
}

String::String fileNameOf(const String::String& path) {
    const char separator[2] = {platform::pathSeparator(), '\0'};
    return path.substring(path.rfind(separator) + 1);
}

std::optional<ImageLoader> imageLoaderFor(FirmwareKind kind) {
    switch (kind) {
        case FirmwareKind::Srec: return ImageLoader::Srec;
        case FirmwareKind::Pof: return ImageLoader::Pof;
        case FirmwareKind::Bin: return ImageLoader::Bin;
        case FirmwareKind::Descriptor:
        case FirmwareKind::Unknown: break;
    }
    return std::nullopt;
}

FirmwareKind firmwareKindOf(const String::String& fileName) {
    const String::String lower = fileName.toLower();
    if (lower.endsWith(".srec")) return FirmwareKind::Srec;
    if (lower.endsWith(".pof")) return FirmwareKind::Pof;
    if (lower.endsWith(".bin") || lower.endsWith(".ge2")) return FirmwareKind::Bin;
    if (lower.endsWith(".xml")) return FirmwareKind::Descriptor;
    return FirmwareKind::Unknown;
}

bool belongsToFirmware(const String::String& fileName, const String::String& firmwareName) {
    const int dot = fileName.rfind(".");
    const String::String baseName = (dot >= 0 ? fileName.substring(0, dot) : fileName).toLower();
    return baseName.startsWith(firmwareAliasOf(firmwareName.toLower()));
}

std::optional<std::string> missingFileReason(const std::string& path) {
    if (path.empty()) return std::string("-u names no file");
    std::error_code error;
    const auto type = std::filesystem::status(path, error).type();
    const std::string shown = printable(path);
    if (type == std::filesystem::file_type::not_found) return shown + ": no such file";
    if (type == std::filesystem::file_type::directory) return shown + ": is a folder, not a file";
    return std::nullopt;
}

int programFirmwareFile(Surroundings& around, Camera* camera, String::String path, bool forced) {
    int result = ResultInvalidFile;
    if (camera == nullptr) {
        printOut("nothing selected\n");
        return result;
    }

    String::String fileName = fileNameOf(path);
    printOutf("programming %s\n", fileName.c_str());

    std::string firmwareName;
    {
        const OpenedSession session = around.open(camera);
        if (!session) return ResultUploadFailed;
        firmwareName = session->firmwareName();
    }

    if (!forced && !belongsToFirmware(fileName, firmwareName.c_str())) {
        result = ResultNotCompatible;
        // "not compatible" alone would hide the plainer mistake of a name that is no file.
        if (const std::optional<std::string> missing = missingFileReason(path.c_str())) tell("%s\n", missing->c_str());
    } else {
        const FirmwareKind kind = firmwareKindOf(fileName);
        // Nothing of a file goes to the camera before the whole file was read and found sound.
        const UploadCheck check = kind == FirmwareKind::Unknown ? UploadCheck{} : checkBeforeUpload(path.c_str());
        if (check.result != ResultDone) {
            tell("%s\n", printable(check.reason).c_str());
            result = check.result;
        } else if (const std::optional<ImageLoader> loader = imageLoaderFor(kind)) {
            // Images go to the flash loader at the camera's address, without a session.
            HistoryEntry entry(around, camera, "program", path.c_str());
            result = around.programImage(*loader, camera->getCurrentIPAddress(), path.c_str());
            entry.finish(historyResultOf(result));
        } else if (kind == FirmwareKind::Descriptor) {
            HistoryEntry entry(around, camera, "program", path.c_str());
            try {
                OpenedSession session = around.open(camera);
                if (session) {
                    result = session->writeDescriptorFile(path.c_str(), fileName.c_str());
                    // The camera stores the new descriptor after the session ends.
                    session.close();
                    waitShown(around, "the camera stores the descriptor file", kDescriptorUpdateSettleMilliseconds);
                } else {
                    result = ResultConnectFailed;
                }
            } catch (...) {
                result = ResultTransportMissing;
            }
            entry.finish(historyResultOf(result));
        }
    }

    printResultMessage(result);
    return result;
}
