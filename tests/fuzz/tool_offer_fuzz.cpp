// The two readers of the analysis programs' sources on any bytes: the code host's latest-release
// document and the vendor's download page. The first byte picks the reader. An offer always lies
// below the tool's own addresses; a refusal is a reading error or one of the fixed sentences.

#include <set>
#include <string>

#include "core/tools/catalogue.hpp"
#include "core/tools/tool_offer.hpp"
#include "tests/fuzz/fuzz_check.hpp"

using namespace pelvaro;
using fuzz::require;

namespace {

bool all_digits(std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

void check_release(std::string_view body, const tools::CodeHostRelease& source) {
    static const std::set<std::string> kRefusals{
        "In der neuesten Veröffentlichung wurde kein Installer gefunden.",
        "Die Download-Adresse gehört nicht zum offiziellen Projekt.",
        "GitHub nennt keine Prüfsumme. Der Download wird deshalb nicht angeboten.",
    };
    auto offer = tools::read_release_offer(body, source, "github.com");
    if (!offer) {
        fuzz::require_readable(offer.error());
        require(offer.error().kind() == base::CoreErrorKind::json ||
                    kRefusals.contains(base::format_core_error(offer.error())),
                "a refusal of another kind");
        return;
    }
    require(offer->url.starts_with("https://github.com/" + source.repo + "/releases/download/"),
            "an offer outside the repository's downloads");
    require(offer->host == "github.com", "another host");
    require(offer->sha256.has_value(), "an offer without a digest");
    require(!offer->version.starts_with('v'), "a version with its v");
    require(offer->url.ends_with(offer->file), "the file is not the address's end");
}

void check_vendor(std::string_view page, const tools::VendorPage& source) {
    auto offer = tools::read_vendor_offer(page, source);
    if (!offer) {
        require(base::format_core_error(offer.error()) ==
                    "Auf der Herstellerseite wurde kein Download gefunden. Bitte dort von Hand laden.",
                "a refusal of another kind");
        return;
    }
    require(offer->url.starts_with(source.link_prefix) && offer->url.ends_with(source.link_suffix),
            "an offer outside the vendor's files");
    auto digits = std::string_view(offer->url)
                      .substr(source.link_prefix.size(),
                              offer->url.size() - source.link_prefix.size() - source.link_suffix.size());
    require(!digits.empty() && digits.size() <= 7 && all_digits(digits), "not 1 to 7 digits");
    // ill-formed bytes are replaced, but never an ASCII one, so the link stands on the page as it came
    require(page.find(offer->url) != std::string_view::npos, "a link that is not on the page");
    std::string version = offer->version;
    if (digits.size() >= 3)
        version.erase(version.size() - 3, 1);
    require(version == digits, "the version is not the digits");
    require(!offer->sha256 && !offer->size, "a vendor offer with a digest or size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static const auto catalogue = tools::tool_catalogue();
    auto text = fuzz::as_text(data + 1, size - 1);
    if (data[0] % 2 == 0)
        check_release(text, std::get<tools::CodeHostRelease>(catalogue[1].source));
    else
        check_vendor(text, std::get<tools::VendorPage>(catalogue[2].source));
    return 0;
}
