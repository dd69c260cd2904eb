#include "json.h"

namespace quill {

JsonParseResult parseJson(std::string_view text, int maxDepth)
{
    JsonParseResult result;
    // JSON never holds a raw NUL byte, but the parser takes one as the end of the input and would
    // accept whatever stands before it.
    if (text.find('\0') != std::string_view::npos) {
        result.error = "The document contains a NUL byte.";
        return result;
    }
    bool tooDeep = false;
    const auto guard = [&](int depth, nlohmann::ordered_json::parse_event_t event,
                           nlohmann::ordered_json &) {
        if ((event == nlohmann::ordered_json::parse_event_t::object_start ||
             event == nlohmann::ordered_json::parse_event_t::array_start) &&
            depth >= maxDepth) {
            tooDeep = true;
        }
        return !tooDeep;
    };
    try {
        auto value = nlohmann::ordered_json::parse(text.begin(), text.end(), guard,
                                                   /*allow_exceptions=*/true,
                                                   /*ignore_comments=*/false);
        if (tooDeep) {
            result.error = "The document is nested too deeply.";
            return result;
        }
        result.value = std::move(value);
    } catch (const nlohmann::ordered_json::exception &e) {
        result.error = e.what();
    } catch (const std::exception &e) {
        // Allocation failures on absurd input end up here; the text is simply not accepted.
        result.error = e.what();
    }
    return result;
}

} // namespace quill
