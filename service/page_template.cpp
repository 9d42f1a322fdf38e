/*
 * Turns a JSON model into HTML with the Mustache templates, and gives pages their asset stamp and
 * embedded JSON. renderTemplate() takes a template from a per-thread cache, where the first use
 * expands its partials and parses it, then renders it with the model converted by toData(). A
 * missing, unclosed or unparsable template ends in std::logic_error.
 */
#include "page_template.h"

#include <kainjow/mustache.hpp>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/md5.h"
#include "page/page_files.h"

namespace cellspot::service {
namespace {

namespace mustache = kainjow::mustache;

std::string templateText(std::string_view name) {
    const std::string path = "templates/" + std::string(name) + ".mustache";
    const auto text = page::pageFile(path);
    if (!text) {
        throw std::logic_error("no page template " + path);
    }
    return std::string(*text);
}

// The template with each {{> name}} replaced by that template's text. The partials are
// files of the build, so they are put in once here instead of parsed again at every use.
std::string expandedText(std::string_view name) {
    constexpr std::string_view kOpen = "{{>";
    std::string text = templateText(name);
    // For "{{> head}}" at 0, end is 8: the five characters from 3 give "head" without the space,
    // and ten are replaced. The search goes on from the same start, as the inserted text has its
    // own partials expanded already. The recursion ends only at templates without partials, so
    // none may include itself, even through another.
    for (auto start = text.find(kOpen); start != std::string::npos;
         start = text.find(kOpen, start)) {
        const auto end = text.find("}}", start);
        if (end == std::string::npos) {
            throw std::logic_error("page template " + std::string(name) + ": an unclosed {{>");
        }
        std::string partial = text.substr(start + kOpen.size(), end - start - kOpen.size());
        std::erase(partial, ' ');
        text.replace(start, end + 2 - start, expandedText(partial));
    }
    return text;
}

// Parsed once per thread: a parsed template keeps its state while it renders.
mustache::mustache& parsedTemplate(std::string_view name) {
    thread_local std::map<std::string, std::unique_ptr<mustache::mustache>, std::less<>> parsed;
    auto found = parsed.find(name);
    if (found == parsed.end()) {
        auto page = std::make_unique<mustache::mustache>(expandedText(name));
        // Thrown before the emplace, so a template that fails to parse is never cached.
        if (!page->is_valid()) {
            throw std::logic_error("page template " + std::string(name) + ": " +
                                   page->error_message());
        }
        found = parsed.emplace(std::string(name), std::move(page)).first;
    }
    return *found->second;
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
            // Numbers become text, so 0 is the string "0" here and not a false value.
            return {value.dump()};
    }
}

}  // namespace

const std::string& assetStamp() {
    static const std::string stamp = [] {
        std::string files;
        for (const char* name :
             {"map.js", "page.css", "basemap.css", "basemap.js", "vector_style.js",
              "vector_layer.js", "vendor/protomaps-leaflet.js"}) {
            // A missing file adds nothing instead of failing; the order of the names is part of
            // the digest.
            files += page::pageFile(name).value_or("");
        }
        constexpr std::size_t kStampDigits = 12;
        return md5Hex(files).substr(0, kStampDigits);
    }();
    return stamp;
}

std::string renderTemplate(std::string_view name, const nlohmann::json& model) {
    mustache::mustache& page = parsedTemplate(name);
    std::string html = page.render(toData(model));
    // Checked again because parsedTemplate() vouches for the parse alone, not for the rendering.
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
