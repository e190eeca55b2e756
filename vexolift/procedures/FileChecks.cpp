// Every firmware file is read whole and judged before anything of it is sent to a camera.
#include "procedures/FileChecks.h"

#include "device/CameraContainer.h"
#include "flash/ImageFormats.h"
#include "platform/Paths.h"
#include "platform/Sha256.h"
#include "platform/XmlCheck.h"
#include "procedures/ChecksumList.h"
#include "procedures/FirmwareFile.h"
#include "procedures/Procedures.h"
#include "support/ConsoleText.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <new>

namespace {

// The flash loader's lengths are 32-bit: a larger file cannot be sent, as the upload itself finds.
constexpr uint64_t kLargestImage = std::numeric_limits<uint32_t>::max();
// Reading in 64 KiB pieces means a file whose bytes are not kept only needs memory for one piece
// while it is hashed.
constexpr size_t kReadPiece = 64 * 1024;

// ResultDone with an empty what is the passing judgement, written {} throughout.
struct Judgement {
    int result = ResultDone;
    std::string what;  // without the file's name
};

// The file read once, piece by piece: hashed when asked, its bytes kept when its kind is judged by them.
struct FileRead {
    std::string problem;  // empty once the file was read whole
    std::vector<uint8_t> bytes;
    // Set only when hashing was asked for and the read ended whole.
    std::optional<platform::Sha256::Digest> digest;
};

// size is the size from file_size taken before the read, and the read must yield exactly that many
// bytes. With keep, the whole size is reserved up front; a bad_alloc from reserve or insert
// becomes the problem, not an exception.
FileRead readFile(const std::string& path, uint64_t size, bool keep, bool hash) {
    FileRead read;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        read.problem = "cannot be opened";
        return read;
    }
    platform::Sha256 hasher;
    uint64_t total = 0;
    try {
        std::vector<uint8_t> piece(kReadPiece);
        if (keep) read.bytes.reserve(static_cast<size_t>(size));
        while (in) {
            in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
            const auto got = static_cast<size_t>(in.gcount());
            // A file whose length is a whole number of pieces ends here; a shorter last piece sets
            // eof, so the loop ends after that piece is used.
            if (got == 0) break;
            total += got;
            // A file that grows while we read it is not the file we measured.
            if (total > size) break;
            const std::span<const uint8_t> bytes(piece.data(), got);
            if (hash) hasher.update(bytes);
            if (keep) read.bytes.insert(read.bytes.end(), bytes.begin(), bytes.end());
        }
    } catch (const std::bad_alloc&) {
        read.problem = "too large to be read into memory";
        return read;
    }
    // eof and fail at the end are normal, so only bad() counts as a read error. For example, with
    // file_size 100 and a file that shrank to 90 bytes, total is 90 and the file is refused.
    if (in.bad() || total != size) {
        read.problem = "cannot be read whole (it changed while it was read, or the read failed)";
        return read;
    }
    if (hash) read.digest = hasher.finish();
    return read;
}

// What the bytes of a file of this kind must be.
Judgement judgeContent(FirmwareKind kind, std::span<const uint8_t> bytes) {
    // .bin, .ge2 and unknown kinds have no content rule, so only emptiness and the hash judge
    // them.
    switch (kind) {
        case FirmwareKind::Srec: {
            const flash::SrecordCheck check = flash::checkSrecords(bytes);
            if (!check.whole) return {ResultInvalidFile, "not a whole S-record file: " + check.reason};
            break;
        }
        case FirmwareKind::Pof: {
            const flash::PofImage image = flash::inspectPof(bytes);
            // A ".pof" without a marker gets its own code instead of ResultInvalidFile, so the
            // upload can end with the code programPof gives.
            if (image.layout == flash::PofLayout::NoMarker) return {kPofWithoutMarker, flash::describePof(image, bytes.size())};
            if (image.layout != flash::PofLayout::Image) return {ResultInvalidFile, flash::describePof(image, bytes.size())};
            break;
        }
        case FirmwareKind::Descriptor: {
            std::string reason;
            switch (platform::checkXmlDocument(bytes, reason)) {
                case platform::XmlDocument::Whole: break;
                case platform::XmlDocument::Damaged: return {ResultInvalidFile, "not a whole XML document: " + reason};
                // When XML cannot be checked on this platform, the file is refused rather than
                // passed.
                case platform::XmlDocument::Unavailable: return {ResultInvalidFile, "cannot be checked here: " + reason};
            }
            break;
        }
        case FirmwareKind::Bin:
        case FirmwareKind::Unknown: break;
    }
    return {};
}

// The steps run in a fixed order: existence and type, size limits, the read (with the hash),
// emptiness, content, then the list. A missing file is therefore ResultFileNotFound whatever the
// list holds, and a fault in the list is reported only for a file whose own content passed.
Judgement judge(const std::string& path, const ChecksumList* list) {
    const std::string name = fileNameOf(path.c_str()).c_str();
    const FirmwareKind kind = firmwareKindOf(name.c_str());
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return {ResultFileNotFound, "not found"};
    if (error) return {ResultFileNotFound, "cannot be read: " + error.message()};
    if (status.type() == std::filesystem::file_type::directory) return {ResultFileNotFound, "is a folder, not a file"};
    // A device or a pipe could hand us anything, or nothing for ever.
    if (status.type() != std::filesystem::file_type::regular) return {ResultFileNotFound, "is not a plain file"};
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error) return {ResultFileNotFound, "cannot be read: " + error.message()};
    // The descriptor limit is tested before the 32-bit limit, so an oversized ".xml" always gets
    // ResultFileTooLarge.
    if (kind == FirmwareKind::Descriptor && size > static_cast<uint64_t>(Camera::kMaxDescriptorFileSize))
        return {ResultFileTooLarge, std::to_string(size) + " bytes, more than the " +
                                        std::to_string(Camera::kMaxDescriptorFileSize) + " a camera holds"};
    if (size > kLargestImage) return {ResultFileNotFound, "larger than a flash loader takes"};

    // The file is hashed only when a usable list names it. The lookup uses the bare file name,
    // with find's fallback to a single caseless match.
    const ChecksumList::Digest* listed = list != nullptr && list->usable() ? list->find(name) : nullptr;
    // Only the kinds that judgeContent inspects keep their bytes; a ".bin" is only streamed
    // through the hash.
    const bool keep = kind == FirmwareKind::Srec || kind == FirmwareKind::Pof || kind == FirmwareKind::Descriptor;
    const FileRead read = readFile(path, size, keep, listed != nullptr);
    if (!read.problem.empty()) return {ResultFileNotFound, read.problem};

    // This is tested after the read, so a file that is empty but readable is refused here as an
    // invalid file for every kind, not reported as unreadable.
    if (size == 0) return {ResultInvalidFile, "the file is empty"};
    if (const Judgement content = judgeContent(kind, read.bytes); content.result != ResultDone) return content;

    // Without a list the file passes. A list that exists but is unusable, or that does not name
    // the file, refuses it even though its content passed.
    if (list == nullptr) return {};
    if (!list->usable()) return {ResultInvalidFile, std::string(kChecksumListName) + " beside it is unusable: " + list->problem()};
    if (listed == nullptr) return {ResultInvalidFile, std::string(kChecksumListName) + " beside it does not list it"};
    if (!read.digest) return {ResultInvalidFile, "its SHA-256 could not be computed"};
    if (*read.digest != *listed)
        return {ResultInvalidFile, "its SHA-256 is " + digestText(*read.digest) + ", " + kChecksumListName + " lists " +
                                       digestText(*listed) + ": the copy is damaged or another file"};
    return {};
}

// The file name, made printable, prefixes the reason so that it names the file.
std::string reasonFor(const std::string& path, const Judgement& judgement) {
    return printable(fileNameOf(path.c_str()).c_str()) + ": " + judgement.what;
}

}  // namespace

// Unlike judge, this applies no kind, size limit or content rule, keeps no bytes, and always
// hashes.
std::optional<MeasuredFile> measureFirmwareFile(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return std::nullopt;
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const FileRead read = readFile(path, size, false, true);
    if (!read.problem.empty() || !read.digest) return std::nullopt;
    return MeasuredFile{size, digestText(*read.digest)};
}

// With '/' as the separator: "fw.bin" gives ".", "/fw.bin" gives "/" (the root is kept), and
// "a/b/fw.bin" gives "a/b".
std::string folderOf(const std::string& path) {
    const size_t separator = path.rfind(platform::pathSeparator());
    if (separator == std::string::npos) return ".";
    return separator == 0 ? path.substr(0, 1) : path.substr(0, separator);
}

// The result code is dropped; a passing file gets a verdict that is whole with an empty reason.
FileVerdict checkFirmwareFile(const std::string& path, const ChecksumList* list) {
    const Judgement judgement = judge(path, list);
    if (judgement.result == ResultDone) return {};
    return {false, reasonFor(path, judgement)};
}

UploadCheck checkBeforeUpload(const std::string& path) {
    // Each call looks for the list afresh in the file's folder and reads it again.
    const std::optional<ChecksumList> list = checksumListIn(folderOf(path));
    const Judgement judgement = judge(path, list ? &*list : nullptr);
    if (judgement.result == ResultDone) return {};
    return {judgement.result, reasonFor(path, judgement)};
}

std::vector<FileVerdict> checkFirmwareFiles(const std::vector<String::String>& paths) {
    // Lists are cached by the folder text that folderOf gives, absence included, so each folder's
    // list is read and parsed once per call.
    std::map<std::string, std::optional<ChecksumList>> lists;
    std::vector<FileVerdict> verdicts;
    for (const String::String& path : paths) {
        const std::string folder = folderOf(path.c_str());
        auto found = lists.find(folder);
        if (found == lists.end()) found = lists.emplace(folder, checksumListIn(folder)).first;
        const std::optional<ChecksumList>& list = found->second;
        // The pointer points into a map node, which stays in place while later folders are added.
        verdicts.push_back(checkFirmwareFile(path.c_str(), list ? &*list : nullptr));
    }
    return verdicts;
}

std::optional<DamagedFile> firstDamagedFile(const std::vector<PlanStep>& plan, const FirmwareFiles& files) {
    std::vector<String::String> paths;
    for (const PlanStep& step : plan)
        if (step.kind == StepKind::Program && stepFile(step, files).length() != 0) paths.push_back(stepFile(step, files));
    const std::vector<FileVerdict> verdicts = checkFirmwareFiles(paths);
    for (size_t i = 0; i < paths.size(); ++i)
        if (!verdicts[i].whole) return DamagedFile{paths[i], verdicts[i]};
    return std::nullopt;
}

// The output copies what programming the file would print, with the reason on standard error.
// Returning true means the caller must not start any step.
bool refuseDamagedFile(const std::vector<PlanStep>& plan, const FirmwareFiles& files) {
    const std::optional<DamagedFile> damaged = firstDamagedFile(plan, files);
    if (!damaged) return false;
    printOut(("programming " + std::string(fileNameOf(damaged->path).c_str()) + "\n").c_str());
    printOut(resultMessage(ResultInvalidFile));
    tell("%s\n", damaged->verdict.reason.c_str());
    tell("the upgrade stops before it changes anything on the camera\n");
    printOut("\n");
    return true;
}
