#include "page_template.h"

#include <array>
#include <kainjow/mustache.hpp>
#include <stdexcept>

#include "page/page_files.h"

namespace cellspot::service {
namespace {

namespace mustache = kainjow::mustache;

// Templates that others include by name; no model key may take one of these names.
constexpr std::array<std::string_view, 3> kPartials = {"row", "coordinate_lines", "import_advice"};

std::string templateText(std::string_view name) {
    const std::string path = "templates/" + std::string(name) + ".mustache";
    const auto text = page::pageFile(path);
    if (!text) {
        throw std::logic_error("no page template " + path);
    }
    return std::string(*text);
}

// null and false both leave a section out; numbers are written as JSON writes them.
mustache::data toData(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::object: {
            mustache::data object;
            for (const auto& [key, item] : value.items()) {
                object.set(key, toData(item));
            }
            return object;
        }
        case nlohmann::json::value_t::array: {
            mustache::data list(mustache::data::type::list);
            for (const auto& item : value) {
                list.push_back(toData(item));
            }
            return list;
        }
        case nlohmann::json::value_t::string:
            return {value.get<std::string>()};
        case nlohmann::json::value_t::boolean:
            return {value.get<bool>()};
        case nlohmann::json::value_t::null:
            return {false};
        default:
            return {value.dump()};
    }
}

}  // namespace

std::string renderTemplate(std::string_view name, const nlohmann::json& model) {
    mustache::mustache page(templateText(name));
    mustache::data data = toData(model);
    for (const std::string_view partial : kPartials) {
        // Each use of the partial takes its own copy of the text.
        data.set(std::string(partial),
                 mustache::partial([text = templateText(partial)] { return std::string(text); }));
    }
    std::string html = page.render(data);
    if (!page.is_valid()) {
        throw std::logic_error("page template " + std::string(name) + ": " + page.error_message());
    }
    return html;
}

std::string scriptSafeJson(const nlohmann::json& value) {
    const std::string text = value.dump();
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        if (c == '<') {
            safe += "\\u003c";
        } else {
            safe += c;
        }
    }
    return safe;
}

}  // namespace cellspot::service
