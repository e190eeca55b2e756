// The checks a firmware file passes before it is sent, on the raw input: the vendor's SHA256SUMS, the
// S-record check, the ".pof" image, and the XML check with its completeness scan (which must never refuse a
// document the parser takes whole).
#include "FuzzInput.h"
#include "flash/FlashProtocol.h"
#include "flash/ImageFormats.h"
#include "platform/XmlCheck.h"
#include "platform/detail/XmlCompleteness.h"
#include "procedures/ChecksumList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);

    const ChecksumList list = ChecksumList::parse(bytes);
    FUZZ_CHECK(list.usable() == list.problem().empty());
    FUZZ_CHECK(list.usable() || list.size() == 0);
    (void)list.find("VX1000_2_0.srec");

    const flash::SrecordCheck srec = flash::checkSrecords(bytes);
    FUZZ_CHECK(srec.whole == srec.reason.empty());
    FUZZ_CHECK(!srec.whole || srec.dataRecords > 0);

    const flash::PofImage pof = flash::inspectPof(bytes);
    FUZZ_CHECK((pof.layout == flash::PofLayout::Image) == flash::describePof(pof, size).empty());
    if (pof.layout == flash::PofLayout::Image) FUZZ_CHECK(pof.length > 0 && pof.length <= size);
    const std::optional<size_t> length = flash::pofImageLength(bytes);
    FUZZ_CHECK(!length || *length <= size);

    std::string parserReason, scanReason;
    const platform::XmlDocument document = platform::checkXmlDocument(bytes, parserReason);
    const bool complete = platform::detail::xmlEndsComplete(bytes, scanReason);
    FUZZ_CHECK((document == platform::XmlDocument::Whole) == parserReason.empty());
    FUZZ_CHECK(document != platform::XmlDocument::Whole || complete);
    FUZZ_CHECK(complete == scanReason.empty());
    return 0;
}
