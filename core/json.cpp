#include "json.h"

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quill {

namespace {

using Json = nlohmann::ordered_json;

// Builds the document from the parser's events, as nlohmann's own builder does (a repeated key
// keeps its first place and takes the last value), except that a member is added in constant
// time: the ordered object looks every key up from its first member on, which makes an object of
// n members cost n² comparisons to read. Refuses, and so ends the parse, beyond the depth and
// entry bounds.
class Builder
{
public:
    Builder(int maxDepth, std::size_t maxEntries)
        : m_maxDepth(maxDepth)
        , m_maxEntries(maxEntries)
    {}

    Json root;
    std::string error;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &)
    {
        return add(Json(value));
    }
    bool string(Json::string_t &value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t &value) { return add(Json(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t &name)
    {
        Open &object = m_open.back();
        if (++object.entries > m_maxEntries)
            return tooLong();
        Json::object_t &members = object.value->get_ref<Json::object_t &>();
        object.slot = find(object, name);
        if (!object.slot) {
            if (object.index)
                object.index->emplace(name, members.size());
            members.emplace_back(std::move(name), Json());
            object.slot = &members.back().second;
            // Past a handful of members a lookup goes through an index of its own.
            if (!object.index && members.size() > kLinearMembers) {
                object.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
                for (std::size_t i = 0; i < members.size(); ++i)
                    object.index->emplace(members.begin()[std::ptrdiff_t(i)].first, i);
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &e)
    {
        if (error.empty())
            error = e.what();
        return false;
    }

private:
    static constexpr std::size_t kLinearMembers = 16;

    struct Open
    {
        Json *value = nullptr;
        std::size_t entries = 0;
        Json *slot = nullptr; // an object's member whose key came last
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    static Json *find(Open &object, const std::string &name)
    {
        Json::object_t &members = object.value->get_ref<Json::object_t &>();
        if (object.index) {
            const auto it = object.index->find(name);
            return it == object.index->end() ? nullptr
                                             : &members.begin()[std::ptrdiff_t(it->second)].second;
        }
        for (auto &member : members) {
            if (member.first == name)
                return &member.second;
        }
        return nullptr;
    }

    // Puts a value in its place; its address, which stays valid while it is the innermost open
    // container (nothing is added beside it until it is closed).
    Json *place(Json &&value)
    {
        if (m_open.empty()) {
            root = std::move(value);
            return &root;
        }
        Open &parent = m_open.back();
        if (parent.value->is_object()) {
            *parent.slot = std::move(value);
            return parent.slot;
        }
        if (++parent.entries > m_maxEntries) {
            tooLong();
            return nullptr;
        }
        Json::array_t &elements = parent.value->get_ref<Json::array_t &>();
        elements.push_back(std::move(value));
        return &elements.back();
    }

    bool add(Json &&value) { return place(std::move(value)) != nullptr; }

    bool open(Json &&container)
    {
        if (m_open.size() >= std::size_t(m_maxDepth)) {
            error = "The document is nested too deeply.";
            return false;
        }
        Json *placed = place(std::move(container));
        if (!placed)
            return false;
        Open opened;
        opened.value = placed;
        m_open.push_back(std::move(opened));
        return true;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    bool tooLong()
    {
        error =
            "The document holds a list of more than " + std::to_string(m_maxEntries) + " entries.";
        return false;
    }

    int m_maxDepth;
    std::size_t m_maxEntries;
    std::vector<Open> m_open;
};

} // namespace

JsonParseResult parseJson(std::string_view text, int maxDepth, std::size_t maxEntries)
{
    JsonParseResult result;
    // JSON never holds a raw NUL byte, but the parser takes one as the end of the input and would
    // accept whatever stands before it.
    if (text.find('\0') != std::string_view::npos) {
        result.error = "The document contains a NUL byte.";
        return result;
    }
    Builder builder(maxDepth, maxEntries);
    try {
        const bool parsed =
            Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
        if (!parsed) {
            result.error =
                builder.error.empty() ? "The document is not valid JSON." : builder.error;
            return result;
        }
        result.value = std::move(builder.root);
    } catch (const std::exception &e) {
        // Allocation failures on absurd input end up here; the text is simply not accepted.
        result.error = e.what();
    }
    return result;
}

} // namespace quill
