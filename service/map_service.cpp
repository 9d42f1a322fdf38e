/*
 * Answers the service's HTTP requests in two steps. answerAtOnce refuses foreign host names,
 * serves what is held in memory and looks for an answer kept from before; when it returns null,
 * answer does the work through route and keeps what may be repeated. Kept answers are filed under
 * a generation number made from the state of the data, and for pages the day, so a change makes
 * the old ones unreachable without clearing them. The host check, the submission rule and the
 * detail shown in error pages depend on listenHost_, so bind has to come before serving.
 */
#include "map_service.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <variant>

#include "celldb/identity_range.h"
#include "celldb/lookup_json.h"
#include "celldb/lookup_warnings.h"
#include "cellsearch/place_resolver.h"
#include "core/printable.h"
#include "core/utf8.h"
#include "geolocate/geolocation_json.h"
#include "learning/measurement_log.h"
#include "nearby/nearby_json.h"
#include "nearby/nearby_request.h"
#include "operators/network_operator.h"
#include "operators/operator_alias.h"
#include "places/place_json.h"
#include "service/health_check.h"
#include "service/map_page.h"
#include "service/map_request.h"
#include "service/search_api.h"
#include "service/submission_count.h"
#include "service/tower_page.h"
#include "streets/street_json.h"
#include "web/accept_encoding.h"
#include "web/host_check.h"
#include "web/request_origin.h"

namespace cellspot::service {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr std::string_view kAssetPrefix = "/assets/";
constexpr std::string_view kApiPrefix = "/api/";
constexpr std::string_view kGeolocatePath = "/v1/geolocate";
constexpr std::string_view kGeosubmitPath = "/v2/geosubmit";
constexpr std::string_view kBasemapPrefix = "/basemap/";
constexpr std::string_view kTilesPrefix = "/tiles/";

web::HttpResponse html(const Page& page) {
    return {page.status, kHtml, page.html, {}};
}

// dump throws on text that is not valid UTF-8, so text taken from a request has to be made valid
// before it goes into body, as cellApi does with validUtf8.
web::HttpResponse json(int status, const nlohmann::json& body) {
    return {status, kJson, body.dump(2), {}};
}

web::HttpResponse jsonError(int status, const std::string& reason) {
    return json(status, {{"error", reason}});
}

// An online layer's tiles, once switched on, are the only thing the pages load from
// another host; the token in the address never leaves with a referrer, and no other site
// may frame the pages. Files that never change between lookups may be kept by the browser.
void addSecurityHeaders(web::HttpResponse& response, bool unchanging) {
    // With default-src 'none', a kind of resource not named here, such as a font or a frame, stays
    // blocked until it gets a directive of its own. Inline scripts and styles are blocked too, so
    // pages must load both from this service.
    response.headers.emplace_back(
        "Content-Security-Policy",
        "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
        "img-src 'self' data: https: http:; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    // A 404 under an unchanging prefix still gets no-store, so a tile or layer added later shows
    // at the next request instead of up to an hour after.
    response.headers.emplace_back(
        "Cache-Control", unchanging && response.status == 200 ? "max-age=3600" : "no-store");
}

bool unchanging(std::string_view path) {
    return path.starts_with(kAssetPrefix) || path.starts_with(kBasemapPrefix) ||
           path.starts_with(kTilesPrefix) || path.starts_with(kRegionsPrefix);
}

// Covers map tiles from the package and the regions. The cell layer's tiles have another prefix
// and are kept by cellLayer_ itself, so they are tested for separately.
bool isTile(std::string_view path) {
    return path.starts_with(kTilesPrefix) || path.starts_with(kRegionsPrefix);
}

// Tiles get a lane of their own: a slow disk or a hostile package then holds up only tiles,
// never geolocation or the cell APIs.
web::ServerLimits withTileLane(web::ServerLimits limits) {
    // laneOf sends tiles to lane 2, so at least three lanes must exist: a configured 1 becomes 3,
    // while 5 stays 5.
    limits.lanes = std::max<std::size_t>(limits.lanes, 3);
    return limits;
}

// This choice picks both the form of tile that is read and the cache it is kept in. Both go
// through this function so that they cannot disagree.
basemap::TileCoding tileCoding(const web::HttpRequest& request) {
    return web::acceptsGzip(request.acceptEncoding) ? basemap::TileCoding::GzipAccepted
                                                    : basemap::TileCoding::Plain;
}

// A gzipped tile goes out as it is stored; caches keep the gzip and the plain answer apart.
web::HttpResponse tileResponse(std::optional<basemap::Tile> tile) {
    if (!tile) {
        return {404, "text/plain; charset=utf-8", "no such tile", {}};
    }
    web::HttpResponse response{200, std::move(tile->contentType), std::move(tile->bytes), {}};
    if (tile->gzipped) {
        response.headers.emplace_back("Content-Encoding", "gzip");
    }
    // Plain tiles carry this header as well: a cache that stored the plain form first must also
    // know that the answer depends on what the client accepts.
    response.headers.emplace_back("Vary", "Accept-Encoding");
    return response;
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

// Decides the form of an error: these paths get a JSON object that scripts can read, and the
// others get an HTML page.
bool isApi(std::string_view path) {
    return path.starts_with(kApiPrefix) || path == kGeolocatePath || path == kGeosubmitPath ||
           path == kHealthPath;
}

// Answers that depend on nothing but the request's text and the database.
bool keptByText(std::string_view path) {
    // laneOf uses this list too, so a path added here is both kept by its full target and run in
    // the lane of single-cell lookups. An answer that depends on a header or a body must not be
    // listed.
    return path == "/mapv3/" || path == "/mapv3" || path == "/api/cell";
}

// Answers made from what the service holds in memory.
bool inMemory(std::string_view path) {
    // answerInMemory needs a branch for each path added here, since it answers whatever it does
    // not recognise with the help page.
    return path.starts_with(kAssetPrefix) || path.starts_with(kBasemapPrefix) ||
           path == kHealthPath || path == "/" || path == "/about" || path == "/help";
}

web::HttpResponse wrongHost(std::string_view path) {
    return isApi(path) ? jsonError(421, "this service does not answer to that host name")
                       : html(errorPage(421, "请求无法处理", "本服务不接受这个主机名。"));
}

web::HttpResponse tryAgain(const std::string& reason) {
    web::HttpResponse busy = jsonError(503, reason);
    busy.headers.emplace_back("Retry-After", "1");
    return busy;
}

// A page of another site, open in the user's browser, may post forms to this service: a
// request that changes data must be JSON (which a form cannot send without the browser
// asking first) and, when a browser names the page it comes from, come from this service.
std::optional<web::HttpResponse> refuseForeignWrite(const web::HttpRequest& request) {
    // A request without an Origin header passes this test, as programs other than browsers usually
    // send none; it is still held to the JSON media type below.
    if (!request.origin.empty() && !web::sameOrigin(request.origin, request.host)) {
        return jsonError(403,
                         "requests that change data are taken only from this service's "
                         "own pages, not from another site's");
    }
    if (!web::isJsonMediaType(request.contentType)) {
        return jsonError(415, "send the observations as Content-Type: application/json");
    }
    return std::nullopt;
}

bool readsOnly(const web::HttpRequest& request) {
    return request.method == "GET" || request.method == "HEAD";
}

}  // namespace

// Members are built in the order the class declares them, not the order of this list, so config_
// must be declared before the members that read it, and places_ before placeNames_. The two tile
// caches get half of the default budget each, so together they take as much as the page cache. The
// streets callback asks for the vector maps when it is called, so it sees the regions present at
// that moment.
MapService::MapService(ServiceConfig config)
    : config_(std::move(config)),
      assets_(config_.leafletFolder),
      basemap_(config_.openDataFolder + "/basemap"),
      packageTiles_(config_.tiles.packagePath),
      regionTiles_(config_.regionsFolder),
      places_(config_.openDataFolder + "/places.bin"),
      streets_([this] { return vectorMaps(); }),
      lookups_(config_.databasePath),
      submissions_(config_.databasePath, config_.mostObservations, *config_.clock),
      answers_(AnswerCache::kDefaultBudget, web::eventLoops(config_.limits)),
      tileAnswers_(AnswerCache::kDefaultBudget / 2, web::eventLoops(config_.limits)),
      gzipTileAnswers_(AnswerCache::kDefaultBudget / 2, web::eventLoops(config_.limits)),
      cellLayer_(config_.databasePath, config_.gnbBits, web::eventLoops(config_.limits)),
      placeNames_(cellsearch::placesOf(places_)),
      server_(*this, withTileLane(config_.limits)) {
    // A package that cannot be used or a missing basemap is noted, not thrown: the service still
    // starts, with poorer maps.
    if (const auto& problem = packageTiles_.problem()) {
        problems_.push_back(*problem);
    }
    if (!basemap_.complete()) {
        problems_.push_back("the offline basemap's layers are missing from " +
                            config_.openDataFolder + "/basemap; map pages show no land");
    }
}

MapService::~MapService() {
    // The server's handlers use the other members, so it is stopped here, before any member is
    // destroyed.
    stop();
}

// Runs both steps in one call. A ready answer is copied because the kept one is shared and const.
web::HttpResponse MapService::handle(const web::HttpRequest& request) {
    if (const web::SharedResponse ready = answerAtOnce(request)) {
        return *ready;
    }
    return answer(request);
}

// Names the two requests whose handlers read request.body; a new endpoint that takes a body
// belongs here as well as in route.
bool MapService::acceptsBody(std::string_view method, std::string_view path) const {
    return method == "POST" && (path == kGeolocatePath || path == kGeosubmitPath);
}

// Null means that the request needs real work and goes on to answer. The host is checked here and
// nowhere later, so this has to run before answer for each request. A foreign host gets 421
// whatever the method or path.
web::SharedResponse MapService::answerAtOnce(const web::HttpRequest& request) {
    const bool known = web::hostAllowed(request.host, listenHost_, port(), config_.extraHostNames);
    if (known && request.path == "/") {
        cellLayer_.prepare();  // the tower map's tiles follow at once
    }
    // A POST to an in-memory path such as "/" is not taken here; it goes on to route, which
    // answers 405.
    if (!known || (readsOnly(request) && inMemory(request.path))) {
        web::HttpResponse response = known ? answerInMemory(request) : wrongHost(request.path);
        addSecurityHeaders(response, unchanging(request.path));
        return std::make_shared<const web::HttpResponse>(std::move(response));
    }
    if (readsOnly(request) && keptByText(request.path)) {
        // The key is the target as the client wrote it, so the same cell asked for with its
        // parameters in another order is looked up and kept a second time.
        return answers_.find(request.target, pageGeneration(), request.loop);
    }
    if (readsOnly(request) && isTile(request.path)) {
        return tileAnswers(request).find(request.target, tileGeneration(), request.loop);
    }
    if (readsOnly(request) && request.path.starts_with(kCellTilesPrefix)) {
        return cellLayer_.kept(request, pageGeneration());
    }
    return nullptr;
}

// Keeps quick work from queueing behind slow work. Single-cell lookups run in lane 0; requests
// whose cost the client chooses, by a radius or by the size of a body, run in lane 1, together
// with whatever has no lane of its own. Lane 2 exists because withTileLane asks for at least
// three.
std::size_t MapService::laneOf(const web::HttpRequest& request) const {
    constexpr std::size_t kSingleCells = 0;
    constexpr std::size_t kChosenCost = 1;
    constexpr std::size_t kTiles = 2;
    if (isTile(request.path) || request.path.starts_with(kCellTilesPrefix)) {
        return kTiles;
    }
    return keptByText(request.path) ? kSingleCells : kChosenCost;
}

web::HttpResponse MapService::answer(const web::HttpRequest& request) {
    // Both generations are read before the work starts. If an import finishes during the lookup,
    // the answer made from the old data is filed under the old number and is not found again; read
    // afterwards, the number would pass old data off as new.
    const std::uint64_t generation = pageGeneration();
    const std::uint64_t tiles = isTile(request.path) ? tileGeneration() : 0;
    web::HttpResponse response;
    try {
        response = route(request);
    } catch (const std::exception& error) {
        // Reasons may name files: scripts get none, and the page gets the reason only from
        // a service that no other machine reaches; the log has it always.
        std::fprintf(stderr, "error: %s %s: %s\n", request.method.c_str(), request.path.c_str(),
                     error.what());
        // Binding to a loopback address means the reader is on the same machine and may see the
        // reason, file names included.
        const std::string shown =
            web::isLoopback(listenHost_) ? error.what() : "基站数据库无法读取，详情见服务的日志。";
        response = isApi(request.path) ? jsonError(500, "the cell database cannot be read")
                                       : html(errorPage(500, "服务内部错误", shown));
    }
    // The headers go on before the answer is kept, because answerAtOnce sends a kept answer
    // exactly as it stands.
    addSecurityHeaders(response, unchanging(request.path));
    // Answers such as a 404 for an unknown cell are kept too, until the generation changes. A 500
    // is not, since its cause, such as a locked file, may be gone at the next request.
    if (readsOnly(request) && keptByText(request.path) && response.status != 500) {
        answers_.keep(request.target, generation,
                      std::make_shared<const web::HttpResponse>(response));
    }
    // A missing tile is kept so that asking for it again does not search the packages again. A 400
    // for a malformed address is not, so such addresses take no room from real tiles.
    if (readsOnly(request) && isTile(request.path) &&
        (response.status == 200 || response.status == 404)) {
        tileAnswers(request).keep(request.target, tiles,
                                  std::make_shared<const web::HttpResponse>(response));
    }
    return response;
}

web::HttpResponse MapService::answerInMemory(const web::HttpRequest& request) const {
    const std::string_view path = request.path;
    if (path == kHealthPath) {
        return health(request);
    }
    if (path.starts_with(kAssetPrefix)) {
        return asset(path.substr(kAssetPrefix.size()));
    }
    if (path.starts_with(kBasemapPrefix)) {
        return basemapLayer(path.substr(kBasemapPrefix.size()));
    }
    if (path == "/") {
        return html(towerMapPage());
    }
    if (path == "/about") {
        return html(homePage(lookups_.databasePath()));
    }
    // What remains of the paths inMemory accepts is "/help".
    return html(helpPage(lookups_.databasePath()));
}

web::HttpResponse MapService::route(const web::HttpRequest& request) {
    const std::string_view path = request.path;
    if (path == kGeolocatePath) {
        return request.method == "POST" ? geolocateApi(request)
                                        : jsonError(405, "send the geolocation request with POST");
    }
    if (path == kGeosubmitPath) {
        return request.method == "POST" ? geosubmitApi(request)
                                        : jsonError(405, "send the observations with POST");
    }
    // The two POST endpoints are matched above this check, because from here on other methods are
    // refused. A POST to an unknown address therefore gets 405, not 404.
    if (!readsOnly(request)) {
        return isApi(path) ? jsonError(405, "only GET and HEAD")
                           : html(errorPage(405, "请求无法处理", "这个地址只接受 GET 请求。"));
    }
    if (path == "/mapv3/" || path == "/mapv3") {
        return mapPage(request);
    }
    if (path == "/api/cell") {
        return cellApi(request);
    }
    if (path == "/api/cells") {
        return cellsApi(request);
    }
    if (path == "/api/map-address") {
        return mapAddressApi(request, config_.sealingKey);
    }
    if (path == "/api/search") {
        return searchApi(request, config_.databasePath, placeNames_, config_.gnbBits);
    }
    if (path.starts_with(kCellTilesPrefix)) {
        return cellLayer_.answer(request, pageGeneration());
    }
    if (path.starts_with(kTilesPrefix)) {
        return packageTile(request);
    }
    if (path.starts_with(kRegionsPrefix)) {
        return regionTile(request);
    }
    return isApi(path) ? jsonError(404, "no such address")
                       : html(errorPage(404, "页面不存在", "本服务没有这个页面。"));
}

// Opens the token, looks the cell up, then searches for cells around what was found. The three
// outcomes of readMapRequest are handled one by one, so std::get below cannot throw.
web::HttpResponse MapService::mapPage(const web::HttpRequest& request) {
    const MapRequestResult parsed = readMapRequest(request.query, config_.sealingKey);
    if (const auto* error = std::get_if<MapRequestError>(&parsed)) {
        return html(mapRequestErrorPage(*error));
    }
    if (const auto* bad = std::get_if<BadIdentity>(&parsed)) {
        return html(badIdentityPage(*bad));
    }
    const auto& mapRequest = std::get<MapRequest>(parsed);
    const LookupPool::Answer answer = lookups_.findWithSites(mapRequest.query, config_.gnbBits);
    // The search needs a centre taken from the lookup. When there is none, the page is drawn with
    // an empty NearbyResult and no search is made.
    const auto around = nearby::neighboursOfLookup(mapRequest.query, answer.result);
    const nearby::NearbyResult neighbours =
        around ? lookups_.nearby(*around) : nearby::NearbyResult{};
    // A copy, so that the layers filled in for this page do not pile up in the configuration. They
    // are listed anew for each page because the installed regions may have changed.
    TileSource tiles = config_.tiles;
    tiles.offlineLayers = offlineLayers();
    // The context holds pointers into the service's members and is meant for this one call.
    const PageContext context{.tiles = std::move(tiles),
                              .databasePath = lookups_.databasePath(),
                              .gnbBits = config_.gnbBits,
                              .places = places_.finder(),
                              .streets = &streets_,
                              .now = nowSeconds()};
    return html(lookupPage(mapRequest, answer, neighbours, context));
}

namespace {

constexpr const char* kIdentityExpected =
    "a cell identity (a whole number, decimal or 0x hexadecimal)";

// The parameter that carries a value the range checks name.
std::string_view rangeParameter(std::string_view name) {
    if (name == "MCC") {
        return "mcc";
    }
    if (name == "MNC" || name == "SID") {
        return "mnc";
    }
    return name == "Cell ID" || name == "BID" ? "cellid" : "lac";
}

// A 400 naming the parameter and what it should have been.
web::HttpResponse badParameter(std::string_view name, const std::string& why) {
    // The name stands in the message for people and alone in "parameter" for scripts, which then
    // need not take the message apart.
    return json(400, {{"error", std::string(name) + ": " + why}, {"parameter", name}});
}

// The parameter's value read as a cell identity; its absence gives fallback, or an error
// naming it when it is required.
std::variant<std::int64_t, web::HttpResponse> identityParameter(
    const web::HttpRequest& request, std::string_view name,
    std::optional<std::int64_t> fallback = std::nullopt) {
    const std::string* value = request.parameter(std::string(name));
    // The fallback is for an absent parameter alone. One that is present but unreadable is an
    // error even so: "mcc=xyz" gives a 400, not China's code.
    if (value == nullptr) {
        if (fallback) {
            return *fallback;
        }
        return badParameter(name, std::string("missing; expected ") + kIdentityExpected);
    }
    const Utf8Decoded text = fromUtf8(*value);
    const auto identity = text.ok() ? celldb::parseIdentity(text.text) : std::nullopt;
    if (!identity) {
        return badParameter(name, "\"" + validUtf8(*value) + "\" is not " + kIdentityExpected);
    }
    return *identity;
}

}  // namespace

// Checks the parameters first, stopping at the first bad one, and touches the database once the
// values are in range. The body is then built up in steps from the one answer: cells, operator
// mismatch, places, streets and warnings.
web::HttpResponse MapService::cellApi(const web::HttpRequest& request) {
    celldb::CellQuery query;
    const std::array<std::pair<std::string_view, std::int64_t*>, 4> fields = {
        {{"mcc", &query.mcc}, {"mnc", &query.mnc}, {"lac", &query.area}, {"cellid", &query.cell}}};
    // The targets point into query, so the loop fills it directly. Just mcc has a fallback; the
    // other three are required.
    for (const auto& [name, target] : fields) {
        auto read = identityParameter(
            request, name, name == "mcc" ? std::optional(celldb::kChinaMcc) : std::nullopt);
        if (auto* error = std::get_if<web::HttpResponse>(&read)) {
            return std::move(*error);
        }
        *target = std::get<std::int64_t>(read);
    }
    if (const std::string* radio = request.parameter("radio"); radio != nullptr) {
        std::string upper;
        // Lets "lte" pass as "LTE". The cast to unsigned char is needed because toupper is
        // undefined for negative values, which bytes outside ASCII have where char is signed.
        for (const char c : *radio) {
            upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (!celldb::isKnownRadio(upper)) {
            return badParameter("radio",
                                "\"" + validUtf8(*radio) +
                                    "\" is not a radio; expected GSM, UMTS, LTE, NR or CDMA");
        }
        query.radio = upper;
    }
    celldb::WarningContext context;
    context.now = nowSeconds();
    // An empty value counts as no choice, so a form may send the field unfilled. An unknown name
    // is refused instead of being ignored, since the caller would otherwise believe that it was
    // taken into account.
    if (const std::string* operatorParameter = request.parameter("operator");
        operatorParameter != nullptr && !operatorParameter->empty()) {
        const auto choice = operators::operatorChoice(*operatorParameter);
        if (!choice) {
            return badParameter("operator", "\"" + validUtf8(*operatorParameter) +
                                                "\" is not an operator this service knows; "
                                                "expected " +
                                                std::string(operators::knownOperatorNames()));
        }
        context.pickedOperator = *choice;
    }
    // The chosen operator is passed along, so this check has to come after the operator has been
    // read.
    context.outOfRange = celldb::outOfRange(query, context.pickedOperator);
    if (!context.outOfRange.empty()) {
        // The error names the first problem, while the warnings are made from a context that holds
        // the whole list.
        const celldb::RangeProblem& problem = context.outOfRange.front();
        web::HttpResponse refused =
            badParameter(rangeParameter(problem.name), celldb::describeInEnglish(problem));
        // The refusal is parsed back so that the warnings can join its "error" and "parameter"
        // fields. No lookup was made, hence the empty LookupResult.
        nlohmann::json body = nlohmann::json::parse(refused.body);
        body["warnings"] =
            celldb::warningsToJson(celldb::lookupWarnings(query, celldb::LookupResult{}, context));
        return json(400, body);
    }
    const LookupPool::Answer answer = lookups_.findWithSites(query, config_.gnbBits);
    nlohmann::json body = celldb::lookupToJson(query, answer.result, config_.gnbBits);
    // "operator_mismatch" appears only when an operator was chosen: null when it fits the network
    // code, otherwise the text saying how it does not. Scripts can so tell "fits" from "not
    // asked".
    if (!context.pickedOperator.empty()) {
        const std::string mismatch =
            operators::choiceMismatch(context.pickedOperator, query.mcc, query.mnc);
        body["operator_mismatch"] =
            mismatch.empty() ? nlohmann::json(nullptr) : nlohmann::json(mismatch);
    }
    places::addPlaces(body, answer.result, places_.finder());
    streets::addStreets(body, answer.result, &streets_);
    body["database"] = answer.fromSampleBecauseNoDatabase ? "sample" : "imported";
    body["warnings"] =
        celldb::warningsToJson(celldb::lookupWarnings(query, answer.result, context));
    // A learnt position or an area estimate counts as known, so an estimate alone gives 200. A 404
    // carries the same full body, with its warnings and the name of the database used.
    const bool known = !answer.result.cells.empty() || !answer.result.learnt.empty() ||
                       answer.result.area.has_value();
    return json(known ? 200 : 404, body);
}

web::HttpResponse MapService::cellsApi(const web::HttpRequest& request) {
    // Keeps a missing parameter (nullopt) apart from an empty one (an empty view), so
    // readNearbyRequest can tell them apart. The views point into the request and must not outlive
    // it.
    const auto view = [&request](const char* name) -> std::optional<std::string_view> {
        const std::string* value = request.parameter(name);
        return value != nullptr ? std::optional<std::string_view>(*value) : std::nullopt;
    };
    const nearby::NearbyRequest parsed =
        nearby::readNearbyRequest({view("lat"), view("lon"), view("radius"), view("limit")});
    if (const auto* why = std::get_if<std::string>(&parsed)) {
        return jsonError(400, *why);
    }
    const auto& query = std::get<nearby::NearbyQuery>(parsed);
    const nearby::NearbyResult result = lookups_.nearby(query);
    // Without the position index the search cannot tell what is near. An empty list would read as
    // "no cells here", so the answer is a 503 that says how to build the index.
    if (!result.indexed) {
        return jsonError(503,
                         "the cell database has no position index yet: run cellspot-cli import "
                         "once to build it");
    }
    return json(200, nearby::nearbyToJson(query, result, config_.gnbBits));
}

// The protocol's reading and arithmetic are in geolocate; this lends it the lookup as a callback.
// It uses find, not findWithSites, and passes on just the result.
web::HttpResponse MapService::geolocateApi(const web::HttpRequest& request) {
    const geolocate::JsonAnswer answer = geolocate::geolocate(
        request.body,
        [this](const celldb::CellQuery& query) { return lookups_.find(query).result; });
    return json(answer.status, answer.body);
}

web::HttpResponse MapService::geosubmitApi(const web::HttpRequest& request) {
    // On a loopback address submissions are taken without the setting; on any other address it
    // must be switched on. This and the origin check come before the body is parsed, so a refused
    // client costs little.
    if (!config_.acceptSubmissions && !web::isLoopback(listenHost_)) {
        return jsonError(403, "this service takes no submissions (serve --accept-submissions)");
    }
    if (const auto refusal = refuseForeignWrite(request)) {
        return *refusal;
    }
    learning::GeosubmitRead read = learning::readGeosubmit(request.body);
    if (!read.error.empty()) {
        return jsonError(400, read.error);
    }
    const SubmissionCount count = countSubmission(read);
    // Counted before the outcome is known, so dropped observations are counted even when the batch
    // is then refused.
    submissions_.countDropped(count);
    // A batch is refused here when nothing in it is usable. With ten observations of which three
    // are dropped, the other seven go on to submit and the answer's count tells of the loss. A
    // batch that was empty from the start has no problems and goes on as well.
    if (read.observations.empty() && !read.problems.empty()) {
        return json(400,
                    withCount({{"error", "no usable observation: " + droppedText(count)}}, count));
    }
    switch (submissions_.submit(read.observations)) {
        case SubmitOutcome::Accepted:
            // Still an object, as clients of the protocol expect; the counts added to it.
            return json(200, withCount(nlohmann::json::object(), count));
        case SubmitOutcome::Full:
            return tryAgain("too many observations are waiting to be stored; try again");
        // Unlike the full queue, this carries no Retry-After: sending the same batch again a
        // second later makes no room.
        case SubmitOutcome::AtCap:
            return jsonError(507,
                             "the database holds the most observations it keeps from "
                             "submissions (" +
                                 std::to_string(config_.mostObservations) +
                                 ", serve --max-observations); nothing was taken");
        case SubmitOutcome::NotSaved:
            break;
    }
    return tryAgain("the observations could not be saved (see the service's log); try again");
}

// Lets a caller that holds the same key check that it reached this service, without the key being
// sent. The proofs are made over the caller's own challenge, so one recorded earlier does not fit
// a new challenge.
web::HttpResponse MapService::health(const web::HttpRequest& request) const {
    const std::string* challenge = request.parameter("challenge");
    // The length and characters are checked before the text is sealed, so the key is not used on
    // arbitrary input.
    if (challenge == nullptr || !isChallenge(*challenge)) {
        return jsonError(400, "challenge must be 8 to 64 letters and digits");
    }
    if (config_.proofKey.empty()) {
        return jsonError(503, "this service has no key to prove itself with");
    }
    // The proof names the port it answers for: relayed to another port, it fails. The
    // database's proof tells a window whether this service answers from its database.
    return json(200, {{"service", "cellspot"},
                      {"port", port()},
                      {"proof", sealChallenge(*challenge, port(), config_.proofKey)},
                      {"database_proof",
                       sealDatabase(*challenge, port(), databaseIdentity(config_.databasePath),
                                    config_.proofKey)}});
}

web::HttpResponse MapService::asset(std::string_view name) const {
    const Asset* found = assets_.find(name);
    if (found == nullptr) {
        return html(errorPage(404, "页面不存在", "没有这个文件。"));
    }
    // The bytes go into the response's fifth member and its own body stays empty, so that the
    // asset held in memory need not be copied into a string for each request. basemapLayer does
    // the same.
    return {200, found->contentType, {}, {}, found->body};
}

web::HttpResponse MapService::basemapLayer(std::string_view name) const {
    auto layer = basemap_.find(name);
    if (layer == nullptr) {
        return jsonError(404, "no such basemap layer");
    }
    return {200, kJson, {}, {}, std::move(layer)};
}

// A malformed address gives 400 and a proper one without a tile gives 404. Zoom 1 has a grid of
// two by two, so /tiles/1/2/0 is malformed: X may be 0 or 1.
web::HttpResponse MapService::packageTile(const web::HttpRequest& request) {
    const auto address = basemap::parseTilePath(request.path);
    if (!address) {
        return jsonError(400, "a tile address is /tiles/ZOOM/X/Y within that zoom's grid");
    }
    return tileResponse(packageTiles_.tile(*address, tileCoding(request)));
}

web::HttpResponse MapService::regionTile(const web::HttpRequest& request) {
    const auto address = parseRegionTilePath(request.path);
    if (!address) {
        return jsonError(400,
                         "a region's tile address is /regions/ID/ZOOM/X/Y within that "
                         "zoom's grid");
    }
    // The pair holds the region's ID and the tile's address within it.
    return tileResponse(regionTiles_.tile(address->first, address->second, tileCoding(request)));
}

// Collects the maps that streets can be read from. Packages in other formats are left out, as they
// hold no vector data to search; offlineLayers still lists them for display. The regions come
// before the package.
std::vector<streets::VectorMap> MapService::vectorMaps() {
    std::vector<streets::VectorMap> maps;
    for (Region& region : regionTiles_.regions()) {
        if (region.description.format == "mvt") {
            maps.push_back({region.description.name, region.description.attribution,
                            std::move(region.path), std::move(region.package)});
        }
    }
    if (auto package = packageTiles_.package(); package && package->description().format == "mvt") {
        // The reference points into the package, which stays alive while its pointer moves into
        // the list. A braced list is evaluated from left to right, so the name and attribution are
        // copied before the move.
        const basemap::PackageDescription& description = package->description();
        maps.push_back({description.name.empty() ? "本机瓦片包" : description.name,
                        description.attribution, packageTiles_.path(), std::move(package)});
    }
    return maps;
}

// Lists what the page can show without the network, in any format, with the package first and then
// the regions. The package is optional, so the list may be empty.
std::vector<OfflineLayer> MapService::offlineLayers() {
    std::vector<OfflineLayer> layers;
    const auto add = [&layers](const basemap::PackageDescription& description, std::string url) {
        layers.push_back({description.name, "离线地图（" + description.name + "）", std::move(url),
                          description.format, description.bounds, description.minZoom,
                          description.maxZoom, description.attribution});
    };
    if (auto package = packageTiles_.description()) {
        // A package may lack a name; vectorMaps gives it the same default, so the layer and the
        // street source carry one name.
        if (package->name.empty()) {
            package->name = "本机瓦片包";
        }
        add(*package, std::string(kPackageTilesUrl));
    }
    for (const Region& region : regionTiles_.regions()) {
        // The braces stay in the address for the map script to fill in: a region with ID "bj" gets
        // the regions' prefix followed by bj/{z}/{x}/{y}.
        add(region.description, std::string(kRegionsPrefix) + region.id + "/{z}/{x}/{y}");
    }
    return layers;
}

std::int64_t MapService::nowSeconds() const {
    // Time comes from the configured clock, which submissions_ uses as well, so the age of the
    // data and the change of day follow one source.
    return unixSeconds(*config_.clock);
}

// A page tells how many days old its data is, so a new day is a new generation too.
std::uint64_t MapService::pageGeneration() {
    constexpr std::int64_t kSecondsPerDay = 86'400;
    // Whole days since the epoch, in UTC: second 86,399 is day 0 and 86,400 is day 1. A clock set
    // before 1970 counts as day 0, since a negative number would turn into a huge unsigned one.
    const auto day =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, nowSeconds()) / kSecondsPerDay);
    // Packs three counters into one number: lookups from bit 0, regions from bit 32 and the day
    // from bit 44. They stay apart while the first is below 2^32 and the second below 4,096.
    // Regions belong here because pages list them as layers and name streets from them.
    return (day << 44U) + (lookups_.generation() ^ (regionTiles_.generation() << 32U));
}

std::uint64_t MapService::tileGeneration() {
    // The day is left out, as a tile does not tell its age and can be kept past midnight. The
    // shift keeps equal changes in both counters from cancelling out: 1 and 1 give 2^32 + 1, not
    // 0.
    return packageTiles_.generation() ^ (regionTiles_.generation() << 32U);
}

// The key is the target alone, yet one target has a gzipped and a plain form. With a single cache,
// a client that cannot read gzip could be handed the gzipped tile another client asked for.
AnswerCache& MapService::tileAnswers(const web::HttpRequest& request) {
    return tileCoding(request) == basemap::TileCoding::GzipAccepted ? gzipTileAnswers_
                                                                    : tileAnswers_;
}

std::optional<std::string> MapService::bind(const ListenAddress& address) {
    // Set before the server binds, so that a request arriving at once already finds the host it is
    // checked against.
    listenHost_ = address.host;
    return server_.bind(address.host, address.port);
}

void MapService::run() {
    server_.run();
}

void MapService::start() {
    server_.start();
}

void MapService::stop() {
    server_.stop();
}

}  // namespace cellspot::service
