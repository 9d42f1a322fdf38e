/*
 * Turns a JSON body into cell observations as its bytes arrive. readGeosubmitStream lets
 * nlohmann's SAX parser pull bytes through SourceBuffer and sends the parser's events to ItemSax,
 * which rebuilds one item as a small Json value. When that item closes, readItem and readTower
 * turn it into observations and problems in a shared batch, and the batch goes to the caller's
 * sink once it is full. ItemSax keeps its place in the body between events, so it serves one
 * parse, and finish() has to follow the parse to hand on the last batch.
 */
#include "geosubmit_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <istream>
#include <optional>
#include <streambuf>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace cellspot::learning {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kNotGeosubmit =
    "not a geosubmit body: a JSON object with an \"items\" array";
constexpr std::size_t kReadBytes = std::size_t{1} << 16;

// The fields an observation is made of, by where they stand; anything else is skipped
// unread.
constexpr std::array<std::string_view, 4> kItemFields = {"timestamp", "position", "radioType",
                                                         "cellTowers"};
constexpr std::array<std::string_view, 3> kPositionFields = {"latitude", "longitude", "accuracy"};
constexpr std::array<std::string_view, 9> kTowerFields = {
    "radioType", "mobileCountryCode", "mobileNetworkCode", "locationAreaCode",
    "cellId",    "newRadioCellId",    "signalStrength",    "timingAdvance",
    "arfcn"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Numbers beyond 2^53 are no identities, times or positions, and would not convert.
std::optional<double> number(const Json& object, const char* key) {
    constexpr double kLargest = 9'007'199'254'740'992.0;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) {
        return std::nullopt;
    }
    // Integers convert to double here too, so 262 and 262.0 read alike.
    const double value = found->get<double>();
    // The bound also keeps the callers' casts to std::int64_t defined, since a double outside that
    // type's range may not be converted.
    return std::isfinite(value) && std::abs(value) <= kLargest ? std::optional(value)
                                                               : std::nullopt;
}

// A missing field and one that is not a string both read as empty, so a radioType of 5 counts as
// no radio type.
std::string textOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// One tower of an item with a position and a time: its observation, or the problem.
void readTower(const Json& tower, const Json& position, double lat, double lon, double timestamp,
               const std::string& itemRadio, GeosubmitRead& read) {
    if (!tower.is_object()) {
        read.problems.emplace_back("a cell tower that is not an object");
        return;
    }
    celldb::Observation observation;
    // The tower's own radioType wins as soon as the field exists, even if it is not a string; the
    // item's word is used only where the tower has none.
    const std::string word = tower.contains("radioType") ? textOf(tower, "radioType") : itemRadio;
    observation.key.radio = radioOf(word);
    const auto mcc = number(tower, "mobileCountryCode");
    const auto mnc = number(tower, "mobileNetworkCode");
    const auto area = number(tower, "locationAreaCode");
    auto cell = number(tower, "cellId");
    // newRadioCellId is a fallback: it is read only when cellId is missing or is no usable number.
    if (!cell) {
        cell = number(tower, "newRadioCellId");
    }
    // An empty radio means the word was not recognised; the word itself tells a missing type from
    // an unknown one.
    if (observation.key.radio.empty()) {
        read.problems.emplace_back(word.empty() ? "a cell tower without its radio type"
                                                : "unknown radio type");
        return;
    }
    // This tests presence, not value: a network code of 0 passes here.
    if (!mcc || !mnc || !area || !cell) {
        read.problems.emplace_back("a cell tower without its full identity");
        return;
    }
    // The casts drop any fraction, so 262.7 would become 262.
    observation.key.mcc = static_cast<std::int64_t>(*mcc);
    observation.key.mnc = static_cast<std::int64_t>(*mnc);
    observation.key.area = static_cast<std::int64_t>(*area);
    observation.key.cell = static_cast<std::int64_t>(*cell);
    observation.position = {lat, lon};
    observation.timeMs = static_cast<std::int64_t>(timestamp);
    // From here on a value that is missing or out of range costs just that field; the observation
    // is kept without it.
    if (const auto accuracy = number(position, "accuracy"); accuracy && *accuracy >= 0) {
        observation.accuracyMetres = *accuracy;
    }
    // Both ends are excluded: -159 is kept, while 0 and -160 leave the signal unset.
    if (const auto signal = number(tower, "signalStrength");
        signal && *signal < 0 && *signal > -160) {
        observation.signalDbm = signal;
    }
    if (const auto advance = number(tower, "timingAdvance");
        advance && *advance >= 0 && *advance <= 4'000) {
        observation.timingAdvance = static_cast<std::int64_t>(*advance);
    }
    if (const auto arfcn = number(tower, "arfcn"); arfcn && *arfcn >= 0 && *arfcn <= 3'279'165) {
        observation.arfcn = static_cast<std::int64_t>(*arfcn);
    }
    // The whole observation is checked last, once its fields are set, so a tower ends up either as
    // one observation or as one problem.
    if (auto problem = observationProblem(observation)) {
        read.problems.push_back(std::move(problem->kind));
        return;
    }
    read.observations.push_back(std::move(observation));
}

// One item, as far as it was kept: every usable tower, and the problems.
void readItem(const Json& item, GeosubmitRead& read) {
    // The order of the tests matters: operator[] on a const Json must not be given a key that is
    // absent, so contains() comes first.
    if (!item.is_object() || !item.contains("position") || !item["position"].is_object()) {
        read.problems.emplace_back("an item without a position");
        return;
    }
    const Json& position = item["position"];
    const auto lat = number(position, "latitude");
    const auto lon = number(position, "longitude");
    const auto timestamp = number(item, "timestamp");
    if (!lat || !lon || !timestamp) {
        read.problems.emplace_back("an item without latitude, longitude or timestamp");
        return;
    }
    const auto towers = item.find("cellTowers");
    if (towers == item.end() || !towers->is_array() || towers->empty()) {
        // Wi-Fi and Bluetooth only: nothing for cells, and the sender is told so.
        read.problems.emplace_back("an item without cellTowers");
        return;
    }
    // Used for those towers that carry no radioType of their own.
    const std::string itemRadio = textOf(item, "radioType");
    for (const Json& tower : *towers) {
        readTower(tower, position, *lat, *lon, *timestamp, itemRadio, read);
    }
}

// Builds each item of the root's "items" array from nlohmann's SAX events, keeping only
// the fields of kItemFields, kPositionFields and kTowerFields, and reads it once complete.
class ItemSax {
  public:
    // A batch size of 0 is raised to 1. The sink is held by reference and must outlive this
    // object.
    ItemSax(std::size_t batchSize, const GeosubmitBatchSink& sink)
        : batchSize_(std::max<std::size_t>(1, batchSize)), sink_(sink) {}

    // The parser's events all come down to scalar(), open(), close() and key(). Returning true
    // lets the parse go on; false ends it.
    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Json::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return scalar(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) {
        return scalar(value);
    }
    bool string(Json::string_t& value) { return scalar(std::move(value)); }
    bool binary(Json::binary_t& /*value*/) { return scalar(nullptr); }  // not in JSON text
    bool start_object(std::size_t /*size*/) { return open(kObject); }
    bool start_array(std::size_t /*size*/) { return open(!kObject); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name) {
        // Keys inside a value that is being read past must not touch key_ or skipNext_, which
        // belong to the level outside it.
        if (skipDepth_ > 0) {
            return true;
        }
        if (place_ == Place::Root) {
            // After an "items" array closes the place is Root again, so a second "items" array in
            // the same object is read as well.
            skipNext_ = name != "items";
        } else if (place_ == Place::Item) {
            // The name is tested before it is moved into key_, which leaves it unspecified.
            skipNext_ = !wanted(name);
            key_ = std::move(name);
        }
        return true;
    }

    bool parse_error(std::size_t position, const std::string& /*token*/,
                     const nlohmann::detail::exception& error) {
        // "[json.exception.parse_error.101] parse error at line 1, column 9: ..."
        const std::string_view what = error.what();
        // The library's bracketed prefix is cut off: the search text has a space where the prefix
        // has an underscore, so it matches the readable part.
        const std::size_t at = what.find("parse error ");
        error_ = std::string(kNotGeosubmit) + "; malformed JSON at byte " +
                 std::to_string(position) +
                 (at == std::string_view::npos ? "" : " (" + std::string(what.substr(at)) + ")");
        return false;
    }

    // The error once the events have ended; empty when the body was whole.
    [[nodiscard]] std::string finish() {
        // A well-formed object without "items" reaches this point with no error set, and is
        // refused here.
        if (error_.empty() && !sawItems_) {
            error_ = kNotGeosubmit;
        }
        // The rest is handed on even after an error, so the items completed before a fault still
        // reach the sink. An item cut off halfway is not among them.
        handOn();
        return error_;
    }

  private:
    // Start is before the root value, Root inside the root object, Items inside its array, Item
    // inside one element that is an object, and End after the root has closed.
    enum class Place { Start, Root, Items, Item, End };
    static constexpr bool kObject = true;

    bool fail() {
        error_ = kNotGeosubmit;
        return false;
    }

    // Whether a field named so is kept, where the next value goes.
    [[nodiscard]] bool wanted(std::string_view name) const {
        // The depth tells which object the name belongs to: 1 is the item, 2 its position, 3 a
        // tower inside cellTowers. The cellTowers array is also at depth 2, but arrays have no
        // keys.
        switch (building_.size()) {
            case 1:
                return among(kItemFields, name);
            case 2:
                return member_ == "position" && among(kPositionFields, name);
            case 3:
                return among(kTowerFields, name);
            default:
                return false;
        }
    }

    bool open(bool object) {
        // A skipped container is followed by depth alone. For an unwanted "x":[[1],2] the depth
        // goes to 1, then 2 for the inner array, back to 1, and to 0 at the outer bracket, where
        // normal reading resumes. The exchange clears skipNext_ so that it covers one value.
        if (skipDepth_ > 0 || std::exchange(skipNext_, false)) {
            ++skipDepth_;
            return true;
        }
        switch (place_) {
            case Place::Start:
                place_ = Place::Root;
                // A root that is an array fails here; a root that is a plain value fails in
                // scalar().
                return object || fail();
            case Place::Root:  // the value of "items"
                place_ = Place::Items;
                sawItems_ = true;
                return !object || fail();
            case Place::Items:
                if (!object) {
                    item_ = Json::array();  // an item without a position; its content unread
                    // The empty array goes through readItem so that the element is counted as a
                    // problem. The place stays Items, as nothing is being built.
                    finishItem();
                    ++skipDepth_;
                    return true;
                }
                item_ = Json::object();
                // building_ points into this object's own item_, so an ItemSax must not be copied
                // or moved during a parse.
                building_ = {&item_};
                place_ = Place::Item;
                return true;
            case Place::Item:
                openInItem(object);
                return true;
            case Place::End:
                return true;
        }
        return true;
    }

    // Only containers whose content can matter are built: the item's position and its
    // towers (each an object); anything else is kept empty, its content read past.
    void openInItem(bool object) {
        const std::size_t depth = building_.size();
        const bool inTowers = depth == 2 && member_ == "cellTowers";
        // With kMaxTowersPerItem entries held, a further one is skipped whole; the flag makes
        // finishItem report the cut once for the item, however many were dropped.
        if (inTowers && building_.back()->size() >= kMaxTowersPerItem) {
            towersLeftOut_ = true;
            ++skipDepth_;
            return;
        }
        const bool built = (depth == 1 && key_ == "cellTowers" && !object) ||
                           (depth == 1 && key_ == "position" && object) || (inTowers && object);
        // member_ changes only at the item's own level. Inside a tower key_ moves on to names such
        // as "cellId", while member_ still says "cellTowers".
        if (depth == 1) {
            member_ = key_;
        }
        // A container of the wrong kind is stored too, but empty: "position":[1,2] becomes an
        // empty array, which readItem then reports as an item without a position.
        Json* slot = place(object ? Json::object() : Json::array());
        if (built) {
            // The pointer to a tower would go stale if the towers' array grew, but close() pops it
            // before the next tower is added.
            building_.push_back(slot);
        } else {
            ++skipDepth_;
        }
    }

    bool scalar(Json value) {
        if (skipDepth_ > 0 || std::exchange(skipNext_, false)) {
            return true;
        }
        switch (place_) {
            case Place::Start:
            case Place::Root:  // the value of "items"
                return fail();
            case Place::Items:
                // A plain value among the items, such as a number, is passed on as an item and
                // ends up as a problem.
                item_ = std::move(value);
                finishItem();
                return true;
            case Place::Item:
                // Plain values among the towers count towards the limit too, because each one
                // stored becomes a problem of its own.
                if (building_.size() == 2 && member_ == "cellTowers" &&
                    building_.back()->size() >= kMaxTowersPerItem) {
                    towersLeftOut_ = true;
                    return true;
                }
                place(std::move(value));
                return true;
            case Place::End:
                return true;
        }
        return true;
    }

    bool close() {
        // Ends of skipped containers are matched first, so that they do not close the item or
        // array around them.
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        switch (place_) {
            case Place::Root:
                place_ = Place::End;
                return true;
            case Place::Items:
                place_ = Place::Root;
                return true;
            case Place::Item:
                building_.pop_back();
                // The last pop removes the item itself: it is complete and can be read before the
                // next element starts.
                if (building_.empty()) {
                    finishItem();
                    place_ = Place::Items;
                }
                return true;
            case Place::Start:
            case Place::End:
                return true;
        }
        return true;
    }

    // Puts a value in the container being built, under the last key in an object.
    Json* place(Json value) {
        Json& container = *building_.back();
        if (container.is_object()) {
            // With a repeated key the later value replaces the earlier one.
            Json& slot = container[key_];
            slot = std::move(value);
            return &slot;
        }
        container.push_back(std::move(value));
        return &container.back();
    }

    void finishItem() {
        readItem(item_, batch_);
        if (towersLeftOut_) {
            batch_.problems.push_back("an item with over " + std::to_string(kMaxTowersPerItem) +
                                      " cell towers: the rest of them were left out");
            towersLeftOut_ = false;
        }
        item_ = nullptr;
        // The size is tested between items, so a batch can exceed it: with a limit of 100, 99
        // entries held and an item of 30 towers, 129 are handed on together.
        if (batch_.observations.size() + batch_.problems.size() >= batchSize_) {
            handOn();
        }
    }

    void handOn() {
        // The sink is not called with an empty batch. It may move entries out, as both lists are
        // cleared afterwards in any case.
        if (!batch_.observations.empty() || !batch_.problems.empty()) {
            sink_(batch_);
        }
        batch_.observations.clear();
        batch_.problems.clear();
    }

    std::size_t batchSize_;
    const GeosubmitBatchSink& sink_;
    GeosubmitRead batch_;
    Place place_ = Place::Start;
    std::size_t skipDepth_ = 0;  // inside a value that is read past, this deep
    bool skipNext_ = false;      // the next value is read past
    bool sawItems_ = false;
    Json item_;
    std::vector<Json*> building_;  // the item, then the containers open inside it
    std::string key_;              // the last key read inside the item
    std::string member_;           // the item's field whose value is being built
    bool towersLeftOut_ = false;
    std::string error_;
};

// The source as a std::streambuf, which nlohmann's parser reads byte by byte.
class SourceBuffer : public std::streambuf {
  public:
    explicit SourceBuffer(const ByteSource& source) : source_(source), buffer_(kReadBytes) {}
    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }

  protected:
    // Called by the stream when the buffer is used up. A source that returns 0 ends the body.
    int_type underflow() override {
        const std::size_t got = source_(buffer_.data(), buffer_.size());
        if (got == 0) {
            return traits_type::eof();
        }
        // Counts what the source delivered, which can be more than the parser consumed when it
        // stops early.
        bytes_ += got;
        setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
        // to_int_type keeps a byte of 0xFF apart from the end-of-file value, which a signed char
        // would be confused with.
        return traits_type::to_int_type(buffer_.front());
    }

  private:
    const ByteSource& source_;
    std::vector<char> buffer_;
    std::uint64_t bytes_ = 0;
};

}  // namespace

GeosubmitStreamEnd readGeosubmitStream(const ByteSource& source, std::size_t batchSize,
                                       const GeosubmitBatchSink& sink) {
    SourceBuffer buffer(source);
    std::istream stream(&buffer);
    // The parser's own result is dropped because finish() gives the reason for a failure as well.
    ItemSax sax(batchSize, sink);
    (void)Json::sax_parse(stream, &sax);
    // Braces evaluate from left to right: the last batch is handed on first, then the byte count
    // is read.
    return {sax.finish(), buffer.bytes()};
}

}  // namespace cellspot::learning
