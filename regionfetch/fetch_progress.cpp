/*
 * Keeps a fetch's progress as one JSON object on disk and decides whether a kept record fits the
 * fetch now wanted. Writing and reading share the key names and the box order west, south, east,
 * north, so a change to one needs the other. Reading only checks the form; sameFetch judges
 * whether the values agree.
 */
#include "fetch_progress.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace cellspot::regionfetch {

// An empty wanted version matches nothing, since two unknown versions would otherwise compare
// equal. The counts must also be possible: done 12 of contents 10 is refused. fetchedDay and pid
// are not compared.
bool sameFetch(const FetchProgress& kept, const FetchProgress& wanted) {
    return !wanted.version.empty() && kept.source == wanted.source &&
           kept.version == wanted.version && kept.box == wanted.box &&
           kept.maxZoom == wanted.maxZoom && kept.contents == wanted.contents &&
           kept.tileBytes == wanted.tileBytes && kept.done <= kept.contents &&
           kept.doneBytes <= kept.tileBytes;
}

std::optional<FetchProgress> readProgress(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions off, broken or empty text gives a discarded value, which is not an object
    // and so ends as nullopt.
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    // at() throws on a missing key and get() on a wrong type; both land in the catch, so a
    // half-filled record is never returned.
    try {
        FetchProgress progress;
        progress.source = json.at("source").get<std::string>();
        progress.version = json.at("version").get<std::string>();
        const auto box = json.at("box").get<std::vector<double>>();
        if (box.size() != 4) {
            return std::nullopt;
        }
        progress.box = {box[0], box[1], box[2], box[3]};
        progress.maxZoom = json.at("maxZoom").get<int>();
        progress.contents = json.at("contents").get<std::uint64_t>();
        progress.tileBytes = json.at("tileBytes").get<std::uint64_t>();
        progress.fetchedDay = json.at("fetched").get<std::string>();
        progress.done = json.at("done").get<std::uint64_t>();
        progress.doneBytes = json.at("doneBytes").get<std::uint64_t>();
        progress.pid = json.at("pid").get<pid_t>();
        return progress;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

bool writeProgress(const std::filesystem::path& path, const FetchProgress& progress) {
    const nlohmann::json json = {
        {"source", progress.source},
        {"version", progress.version},
        {"box", {progress.box.west, progress.box.south, progress.box.east, progress.box.north}},
        {"maxZoom", progress.maxZoom},
        {"contents", progress.contents},
        {"tileBytes", progress.tileBytes},
        {"fetched", progress.fetchedDay},
        {"done", progress.done},
        {"doneBytes", progress.doneBytes},
        {"pid", progress.pid}};
    std::filesystem::path aside = path;
    aside += ".new";
    {
        std::ofstream out(aside, std::ios::trunc);
        // Without the replace handler, dump throws on invalid UTF-8 in a string.
        out << json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
        // A failed open or write also shows here, before the rename, so the earlier record stays
        // as it was. The scope closes the stream before the file is moved.
        if (!out.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(aside, path, error);
    return !error;
}

}  // namespace cellspot::regionfetch
