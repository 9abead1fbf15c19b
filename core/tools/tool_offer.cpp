/*
 * Finds out which installer a tool's source currently offers and describes it as a ToolOffer.
 * find_tool_offer looks up the tool, fetches either the release document or the vendor page with a
 * size limit, and passes the text to the matching reader. The readers do no network access
 * themselves: they pick the asset or link, check what they need and let make_offer derive host and
 * file name from the address. A release offer carries a digest, a vendor offer neither digest nor
 * size, which later decides how strictly the signature is judged.
 */
#include "core/tools/tool_offer.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/text.hpp"
#include "core/update/http_client.hpp"

namespace pelvaro::tools {
namespace {

using base::json::Value;

// Seven digits reach at most 9,999,999, so the number built from them fits into 32 bits.
constexpr std::size_t kMaxLinkDigits = 7;

std::unexpected<base::CoreError> fail_message(std::string_view text) {
    return base::fail(base::message_error(text));
}

// The pointer leads into `object` and is valid only as long as that lives unchanged. A value that
// is no object is treated like one without the key, so callers need just one null check.
const Value* member(const Value& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const Value& object, const char* key) {
    const Value* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

// "812" reads 8.12; fewer than three digits stay as they are.
std::string vendor_version(const std::string& digits) {
    // With three or more digits the last two become the part after the point, so "1000" reads
    // 10.00.
    if (digits.size() < 3)
        return digits;
    return digits.substr(0, digits.size() - 2) + "." + digits.substr(digits.size() - 2);
}

} // namespace

Value write_json(const ToolOffer& offer) {
    Value out = Value::object();
    out["url"] = offer.url;
    out["host"] = offer.host;
    out["file"] = offer.file;
    out["version"] = offer.version;
    out["size"] = offer.size ? Value(*offer.size) : Value(nullptr);
    out["sha256"] = offer.sha256 ? Value(*offer.sha256) : Value(nullptr);
    return out;
}

std::optional<std::string> find_vendor_download(std::string_view text, std::string_view prefix,
                                                std::string_view suffix) {
    // An empty prefix would be found at every position, and any number before the suffix would
    // pass for a link.
    if (prefix.empty())
        return std::nullopt;
    std::optional<std::string_view> best;
    std::uint32_t best_number = 0;
    // The search goes on one character after the last hit, not after the whole link, so a link
    // that begins inside a rejected one is still seen.
    for (auto at = text.find(prefix); at != std::string_view::npos; at = text.find(prefix, at + 1)) {
        std::string_view rest = text.substr(at + prefix.size());
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9')
            ++digits;
        // The digit run is taken whole before it is judged: eight digits are rejected, not cut to
        // seven.
        if (digits == 0 || digits > kMaxLinkDigits || !rest.substr(digits).starts_with(suffix))
            continue;
        std::uint32_t number = 0;
        for (char c : rest.substr(0, digits))
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        // Links are compared as numbers, not as text, so "812" beats "99". The digits themselves
        // are kept as the result, because the address must be rebuilt exactly as it was linked.
        if (!best || number >= best_number) {
            best = rest.substr(0, digits);
            best_number = number;
        }
    }
    if (!best)
        return std::nullopt;
    return std::string(*best);
}

// The result points into the array, so the parsed document must outlive its use. Entries without a
// text "name" are passed over.
const Value* asset_by_suffix(const Value* assets, std::string_view suffix) {
    if (assets == nullptr || !assets->is_array())
        return nullptr;
    for (const Value& asset : *assets) {
        auto name = string_member(asset, "name");
        if (name && name->ends_with(suffix))
            return &asset;
    }
    return nullptr;
}

ToolOffer make_offer(std::string url, std::string version, std::optional<std::uint64_t> size,
                     std::optional<std::string> sha256) {
    ToolOffer offer;
    // the third piece between slashes: the host of "https://host/path"
    std::string_view rest = url;
    for (int piece = 0; piece < 2 && !rest.empty(); ++piece) {
        auto slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    offer.host = std::string(rest.substr(0, rest.find('/')));
    auto last = url.rfind('/');
    offer.file = last == std::string::npos ? url : url.substr(last + 1);
    offer.url = std::move(url);
    offer.version = std::move(version);
    offer.size = size;
    offer.sha256 = std::move(sha256);
    return offer;
}

Result<ToolOffer> read_release_offer(std::string_view body, const CodeHostRelease& source,
                                     std::string_view code_host_web) {
    Value release = TRY(base::json::parse(body));
    const Value* asset = asset_by_suffix(member(release, "assets"), source.asset_suffix);
    if (asset == nullptr)
        return fail_message("In der neuesten Veröffentlichung wurde kein Installer gefunden.");

    std::string url = string_member(*asset, "browser_download_url").value_or("");
    // A missing address has become empty text and fails here as well. The slash at the end of the
    // compared beginning keeps a longer path name from passing as "download".
    if (!url.starts_with(fmt::format("https://{}/{}/releases/download/", code_host_web, source.repo)))
        return fail_message("Die Download-Adresse gehört nicht zum offiziellen Projekt.");

    auto digest = string_member(*asset, "digest");
    if (!digest || digest->size() < 7 || !digest->starts_with("sha256:"))
        return fail_message("GitHub nennt keine Prüfsumme. Der Download wird deshalb nicht angeboten.");

    std::string version = string_member(release, "tag_name").value_or("?");
    // Drops the leading "v", so "v1.7.3" becomes "1.7.3". An empty tag or one of nothing but "v"
    // yields npos, which min turns into the full length, leaving empty text.
    version.erase(0, std::min(version.find_first_not_of('v'), version.size()));

    std::optional<std::uint64_t> size;
    // The size is optional: a negative number or a text leaves it unset and does not spoil the
    // offer.
    if (const Value* stated = member(*asset, "size"); stated != nullptr && stated->is_number_unsigned())
        size = stated->get<std::uint64_t>();
    return make_offer(std::move(url), std::move(version), size, digest->substr(7));
}

Result<ToolOffer> read_vendor_offer(std::string_view page, const VendorPage& source) {
    std::string text = base::utf8_lossy(page);
    auto digits = find_vendor_download(text, source.link_prefix, source.link_suffix);
    if (!digits)
        return fail_message("Auf der Herstellerseite wurde kein Download gefunden. Bitte dort von Hand laden.");
    // The address is put together from the catalogue's own prefix and suffix; only the digits come
    // from the page.
    return make_offer(source.link_prefix + *digits + source.link_suffix, vendor_version(*digits), std::nullopt,
                      std::nullopt);
}

Result<ToolOffer> find_tool_offer(std::string_view id, const ToolSites& sites) {
    auto agent = TRY(update::make_http_agent(sites.certificate_text));
    auto tool = TRY(find_tool(id, sites));
    if (const auto* release = std::get_if<CodeHostRelease>(&tool.source)) {
        auto address = fmt::format("https://{}/repos/{}/releases/latest", sites.code_host_api, release->repo);
        auto body = TRY(update::http_get_limited(agent, address, kReleaseBodyLimit));
        return read_release_offer(body, *release, sites.code_host_web);
    }
    if (const auto* vendor = std::get_if<VendorPage>(&tool.source)) {
        auto page = TRY(update::http_get_limited(agent, vendor->page_url, kVendorPageLimit));
        return read_vendor_offer(page, *vendor);
    }
    // What remains is a browser-only tool, for which there is no address to ask.
    return fail_message("Dieses Programm wird im Browser geladen.");
}

} // namespace pelvaro::tools
