#include "map_service.h"

#include <httplib.h>

#include <algorithm>
#include <array>

#include "celldb/lookup_json.h"
#include "core/utf8.h"
#include "geolocate/geolocation_json.h"
#include "nearby/nearby_json.h"
#include "nearby/nearby_request.h"
#include "service/map_page.h"
#include "service/map_request.h"

namespace cellspot::service {
namespace {

constexpr std::size_t kMaxPayload = geolocate::kMaxRequestBytes;
constexpr time_t kTimeoutSeconds = 5;
constexpr unsigned kConnectionThreads = 128;
constexpr std::size_t kKeepAliveRequests = 1000;
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";

void send(httplib::Response& response, const Page& page) {
    response.status = page.status;
    response.set_content(page.html, kHtml);
}

void sendJson(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(body.dump(2), kJson);
}

// The tiles are the only thing the pages load from another host; the token in the
// address never leaves with a referrer.
void addSecurityHeaders(httplib::Response& response) {
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; script-src 'self'; style-src 'self'; "
                        "img-src 'self' data: https: http:; base-uri 'none'; form-action 'none'");
    response.set_header("Referrer-Policy", "no-referrer");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Cache-Control", "no-store");
}

std::string_view rawQueryOf(const httplib::Request& request) {
    const std::string_view target = request.target;
    const auto question = target.find('?');
    return question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
}

Page mapRequestErrorPage(MapRequestError error) {
    switch (error) {
        case MapRequestError::NoToken:
            return errorPage(400, "无效的定位请求", "地址中没有定位参数 p，或者它的格式不对。");
        case MapRequestError::TokenRefused:
            return errorPage(400, "无效的定位请求",
                             "定位参数无法打开：可能被修改过、已过期，或者与本服务的密钥不一致。");
        case MapRequestError::NotCellFields:
            return errorPage(400, "无效的定位请求",
                             "定位参数中的内容不是基站标识（MNC、LAC、Cell ID）。");
    }
    return errorPage(400, "无效的定位请求", "");
}

Page badIdentityPage(const BadIdentity& bad) {
    return errorPage(400, "无效的定位请求",
                     "定位参数中的 " + std::string(bad.field) + " “" + toUtf8(bad.value) + "”" +
                         toUtf8(describe(bad.reason)) + "，无法用它查找基站。");
}

}  // namespace

MapService::MapService(ServiceConfig config)
    : config_(std::move(config)),
      assets_(config_.leafletFolder),
      lookups_(config_.databasePath),
      server_(std::make_unique<httplib::Server>()) {
    // httplib serves each kept-alive connection on one thread for its whole life, so the
    // pool is sized for connections, not for cores. httplib owns the queue it is given.
    server_->new_task_queue = [] {
        // NOLINTNEXTLINE(cppcoreguidelines-owning-memory)
        return new httplib::ThreadPool(kConnectionThreads);
    };
    server_->set_tcp_nodelay(true);  // small pages: do not wait for delayed ACKs
    server_->set_keep_alive_max_count(kKeepAliveRequests);
    server_->set_payload_max_length(kMaxPayload);
    server_->set_read_timeout(kTimeoutSeconds, 0);
    server_->set_write_timeout(kTimeoutSeconds, 0);
    registerRoutes();
}

MapService::~MapService() {
    stop();
}

void MapService::registerRoutes() {
    httplib::Server& server = *server_;
    server.Get(R"(/mapv3/?)", [this](const httplib::Request& request, httplib::Response& response) {
        const MapRequestResult parsed = readMapRequest(rawQueryOf(request), config_.sealingKey);
        if (const auto* error = std::get_if<MapRequestError>(&parsed)) {
            send(response, mapRequestErrorPage(*error));
            return;
        }
        if (const auto* bad = std::get_if<BadIdentity>(&parsed)) {
            send(response, badIdentityPage(*bad));
            return;
        }
        const auto& mapRequest = std::get<MapRequest>(parsed);
        const LookupPool::Answer answer = lookups_.find(mapRequest.query);
        const auto around = nearby::neighboursOfLookup(mapRequest.query, answer.result);
        const nearby::NearbyResult neighbours =
            around ? lookups_.nearby(*around) : nearby::NearbyResult{};
        send(response, lookupPage(mapRequest, answer, neighbours, config_.tiles,
                                  lookups_.databasePath(), config_.gnbBits));
    });

    server.Get("/api/cells", [this](const httplib::Request& request, httplib::Response& response) {
        std::array<std::optional<std::string>, 4> values;
        constexpr std::array<const char*, 4> kNames = {"lat", "lon", "radius", "limit"};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (request.has_param(kNames.at(i))) {
                values.at(i) = request.get_param_value(kNames.at(i));
            }
        }
        const auto view = [](const std::optional<std::string>& value) {
            return value ? std::optional<std::string_view>(*value) : std::nullopt;
        };
        const nearby::NearbyRequest parsed = nearby::readNearbyRequest(
            {view(values[0]), view(values[1]), view(values[2]), view(values[3])});
        if (const auto* why = std::get_if<std::string>(&parsed)) {
            sendJson(response, 400, {{"error", *why}});
            return;
        }
        const auto& query = std::get<nearby::NearbyQuery>(parsed);
        const nearby::NearbyResult result = lookups_.nearby(query);
        if (!result.indexed) {
            sendJson(response, 503,
                     {{"error",
                       "the cell database has no position index yet: run cellspot-cli import "
                       "once to build it"}});
            return;
        }
        sendJson(response, 200, nearby::nearbyToJson(query, result, config_.gnbBits));
    });

    server.Get("/api/cell", [this](const httplib::Request& request, httplib::Response& response) {
        const auto identity = [&request](const char* name) -> std::optional<std::int64_t> {
            if (!request.has_param(name)) {
                return std::nullopt;
            }
            const Utf8Decoded text = fromUtf8(request.get_param_value(name));
            return text.ok() ? celldb::parseIdentity(text.text) : std::nullopt;
        };
        const auto mnc = identity("mnc");
        const auto lac = identity("lac");
        const auto cell = identity("cellid");
        const auto mcc = request.has_param("mcc") ? identity("mcc") : celldb::kChinaMcc;
        const Utf8Decoded operatorText = fromUtf8(request.get_param_value("operator"));
        if (!mnc || !lac || !cell || !mcc || !operatorText.ok()) {
            sendJson(response, 400,
                     {{"error",
                       "mnc, lac and cellid must be cell identities (whole numbers, "
                       "decimal or 0x hexadecimal); mcc and operator are optional"}});
            return;
        }
        const celldb::CellQuery query{*mcc, *mnc, *lac, *cell};
        const LookupPool::Answer answer = lookups_.find(query);
        nlohmann::json body = celldb::lookupToJson(query, celldb::labelsFor(operatorText.text),
                                                   answer.result, config_.gnbBits);
        body["database"] = answer.fromSampleBecauseNoDatabase ? "sample" : "imported";
        const bool known = !answer.result.cells.empty() || answer.result.area.has_value();
        sendJson(response, known ? 200 : 404, body);
    });

    server.Post(
        "/v1/geolocate", [this](const httplib::Request& request, httplib::Response& response) {
            const geolocate::JsonAnswer answer = geolocate::geolocate(
                request.body,
                [this](const celldb::CellQuery& query) { return lookups_.find(query).result; });
            sendJson(response, answer.status, answer.body);
        });

    server.Get(R"(/assets/([A-Za-z0-9_./-]+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                   const Asset* asset = assets_.find(request.matches[1].str());
                   if (asset == nullptr) {
                       send(response, errorPage(404, "页面不存在", "没有这个文件。"));
                       return;
                   }
                   response.set_content(asset->body, asset->contentType);
               });

    server.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        send(response, homePage(lookups_.databasePath()));
    });
    server.Get("/help", [this](const httplib::Request&, httplib::Response& response) {
        send(response, helpPage(lookups_.databasePath()));
    });

    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) {
            const int status = response.status;
            send(response,
                 errorPage(status, status == 404 ? "页面不存在" : "请求无法处理",
                           status == 404 ? "本服务没有这个页面。" : "请求的格式或大小不被接受。"));
        }
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr error) {
            std::string reason = "未知错误";
            try {
                std::rethrow_exception(std::move(error));
            } catch (const std::exception& exception) {
                reason = exception.what();
            } catch (...) {
            }
            send(response, errorPage(500, "服务内部错误", reason));
        });
    server.set_post_routing_handler(
        [](const httplib::Request&, httplib::Response& response) { addSecurityHeaders(response); });
}

std::optional<std::string> MapService::bind(const ListenAddress& address) {
    if (address.port == 0) {
        port_ = server_->bind_to_any_port(address.host);
        if (port_ <= 0) {
            return "cannot listen on " + address.host;
        }
        return std::nullopt;
    }
    if (!server_->bind_to_port(address.host, address.port)) {
        return "cannot listen on " + address.host + ":" + std::to_string(address.port) +
               " (in use, or not an address of this machine)";
    }
    port_ = address.port;
    return std::nullopt;
}

void MapService::run() {
    server_->listen_after_bind();
}

void MapService::start() {
    thread_ = std::thread([this] { run(); });
}

void MapService::stop() {
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace cellspot::service
