/*
 * Writes batch results as CSV, GeoJSON or KML, one row at a time and without holding earlier rows.
 * makeWriter picks the writer; the caller then calls begin once, write for each result and end
 * once, because begin and end write the text that encloses the rows. Each write gets its
 * coordinates and place names from positionOf, so the three formats agree on them, and then
 * escapes text by its own format's rules. The writers keep a reference to the stream and bare
 * pointers to the finders, all of which must outlive them.
 */
#include "batch_writer.h"

#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/decimal_text.h"
#include "core/printable.h"
#include "core/text_list.h"

namespace cellspot::batch {
namespace {

// What names a row's position in words.
struct Namers {
    // Either pointer may be null; the names it would supply then stay empty.
    const places::PlaceFinder* places = nullptr;
    const streets::StreetFinder* streets = nullptr;
};

// Hits and area estimates are both brought into this one shape. positionOf fills the first five
// members by position, so their order here must not change without changing it there.
struct Position {
    geo::LatLon point;
    // A hit's range or an area estimate's spread, written out as accuracy_m.
    double accuracy = 0;
    std::string radio;  // an area estimate's radios, joined with "/"
    std::string source;
    std::string credit;  // who made the row's data, under which licence; empty when unknown
    geo::LatLon gcj02;
    geo::LatLon bd09;
    std::string province;
    std::string city;
    std::string district;  // the county-level district, as the place line names it
    std::string street;    // the nearest named road within 500 m, of a position sure to 2 km
    // Text rather than a number, so that it can be empty when no road was found.
    std::string streetMetres;
    std::string locality;  // the nearest neighbourhood, town or village within 3 km
};

// The road and the locality are found independently, and either may be missing. The street name
// and its distance are set together, which streetProperties relies on.
void addStreet(Position& position, const streets::StreetFinder& streets) {
    const auto near = streets.findNear(position.point.lat, position.point.lon, position.accuracy);
    if (!near) {
        return;
    }
    if (near->road) {
        position.street = near->road->name;
        position.streetMetres = fixedDecimal(near->road->distanceMetres, 0);
    }
    if (near->locality) {
        position.locality = near->locality->name;
    }
}

// A result with neither a hit nor an area gives nullopt, and the writers then leave its position
// out. A hit goes before an area estimate.
std::optional<Position> positionOf(const BatchResult& result, const Namers& namers) {
    const places::PlaceFinder* places = namers.places;
    std::optional<Position> position;
    if (result.hit) {
        position = Position{{result.hit->row.lat, result.hit->row.lon},
                            static_cast<double>(result.hit->row.range),
                            result.hit->row.radio,
                            result.hit->source,
                            celldb::creditLine(result.hit->credit)};
    } else if (result.area) {
        // An estimate is drawn from many cells, so it carries no source and no credit; its radios
        // are joined, as in "GSM/LTE".
        position = Position{result.area->centre, result.area->spreadMetres,
                            joinTexts(result.area->radios, "/"), "", ""};
    }
    if (position) {
        // The systems and the names are all worked out from the original point, never from a
        // shifted one.
        const geo::PointInEverySystem point = geo::inEverySystem(position->point);
        position->gcj02 = point.gcj02;
        position->bd09 = point.bd09;
        if (const auto place = places != nullptr
                                   ? places->find(position->point.lat, position->point.lon)
                                   : std::nullopt) {
            // A place without a province shows its country in that column instead.
            position->province = place->province.empty() ? place->country : place->province;
            position->city = place->city;
            position->district = places::districtWords(*place);
        }
        // Only a hit gets a street and a locality; an area's centre is too vague a point to name
        // one by.
        if (result.hit && namers.streets != nullptr) {
            addStreet(*position, *namers.streets);
        }
    }
    return position;
}

// "中国联通 (460-01)"; a CDMA hit is named by its SID.
std::string operatorOf(const BatchResult& result) {
    // A malformed row was never parsed into a query, so it has no network to name.
    if (!result.query) {
        return {};
    }
    // A hit decides alone whether the row is CDMA, and the area is asked only without one. With
    // neither, the row's numbers are read as an ordinary network's.
    const bool cdma = result.hit ? celldb::isCdmaHit(result.hit->row)
                                 : result.area && celldb::isCdmaArea(*result.area);
    return celldb::networkOf(result.query->query, cdma).label();
}

// "30.260454,120.208647", as a CSV pair of named columns.
std::string latLon(geo::LatLon point) {
    // Six decimals of a degree of latitude are about 11 cm. The comma is left unquoted because it
    // separates two CSV columns.
    return fixedDecimal(point.lat, 6) + ',' + fixedDecimal(point.lon, 6);
}

// "120.208647,30.260454": KML's order, for its coordinates and for the values beside them.
std::string lonLat(geo::LatLon point) {
    return fixedDecimal(point.lon, 6) + ',' + fixedDecimal(point.lat, 6);
}

// A text field as CSV. A spreadsheet takes a cell that starts with =, +, -, @ (or a tab or
// carriage return before them) as a formula and runs it: such a cell gets a leading
// apostrophe, as OWASP advises against CSV injection (a dump file named "=HYPERLINK(…)"
// reaches the source column).
std::string csvField(std::string_view text) {
    constexpr std::string_view kFormulaStarts = "=+-@\t\r";
    // The apostrophe goes in before the quoting, so that it ends up inside the quotes: =1,2
    // becomes '=1,2 and then "'=1,2". Text such as -5 is changed as well, to '-5.
    std::string field = !text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos
                            ? "'" + std::string(text)
                            : std::string(text);
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        return field;
    }
    std::string quoted = "\"";
    for (const char c : field) {
        // Quotes inside are doubled, the form splitCsv reads back: a "b" becomes "a ""b""".
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

// Characters XML 1.0 forbids (controls other than tab and line ends, U+FFFE and U+FFFF)
// become U+FFFD, so that one of them cannot make the whole file unreadable.
std::string xmlChars(std::string_view text) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    const std::string valid = validUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        // Bytes of a multi-byte UTF-8 character are 0x80 or more, so this test never hits part of
        // one.
        const bool control = byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
        // U+FFFE is EF BF BE and U+FFFF is EF BF BF; masking the lowest bit of the last byte
        // catches both in one comparison.
        const bool nonCharacter = byte == 0xEF && i + 2 < valid.size() &&
                                  static_cast<unsigned char>(valid[i + 1]) == 0xBF &&
                                  (static_cast<unsigned char>(valid[i + 2]) & 0xFEU) == 0xBE;
        if (control) {
            out += kReplacement;
        } else if (nonCharacter) {
            out += kReplacement;
            // Together with the loop's own step this passes all three bytes, so one character
            // gives one replacement.
            i += 2;
        } else {
            out += valid[i];
        }
    }
    return out;
}

std::string xmlText(std::string_view raw) {
    const std::string text = xmlChars(raw);
    std::string out;
    // One pass over the source characters keeps the ampersand of a new entity from being escaped
    // again: a<b & c becomes a&lt;b &amp; c.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text) {
    // The arguments ask for one line with non-ASCII characters left as they are. The replace
    // handler matters: by default dump throws on invalid UTF-8, and one odd byte would end the
    // batch.
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string identityName(const BatchResult& result) {
    if (!result.query) {
        return "line " + std::to_string(result.line);
    }
    const celldb::CellQuery& q = result.query->query;
    // The numbers are not padded: mcc 460 with mnc 1 starts "460-1-", whereas the operator label
    // has "460-01".
    return std::to_string(q.mcc) + "-" + std::to_string(q.mnc) + "-" + std::to_string(q.area) +
           "-" + std::to_string(q.cell);
}

class CsvWriter final : public BatchWriter {
  public:
    CsvWriter(std::ostream& out, Namers namers) : out_(out), namers_(namers) {}
    void begin() override {
        // There are 24 columns, and write() has to fill them in this order, with as many
        // separators whether or not a value is known.
        out_ << "line,mcc,mnc,lac,cellid,radio,status,lat,lon,accuracy_m,source,reason,operator,"
                "province,city,district,street,street_m,locality,gcj02_lat,gcj02_lon,bd09_lat,bd09_"
                "lon,"
                "credit\n";
    }
    void write(const BatchResult& result) override {
        out_ << result.line << ',';
        if (result.query) {
            const celldb::CellQuery& q = result.query->query;
            out_ << q.mcc << ',' << q.mnc << ',' << q.area << ',' << q.cell << ',';
        } else {
            // Four empty values, each with its comma, stand for mcc, mnc, lac and cellid.
            out_ << ",,,,";
        }
        // Worked out once per row and used for both groups of columns below, as it may search for
        // places and streets.
        const auto position = positionOf(result, namers_);
        out_ << csvField(position ? position->radio : "") << ',' << statusName(result.status)
             << ',';
        if (position) {
            out_ << latLon(position->point) << ',' << fixedDecimal(position->accuracy, 0) << ','
                 << csvField(position->source);
        } else {
            // Three commas leave four columns empty: lat, lon, accuracy_m and source. The comma
            // that ends source is written with the reason.
            out_ << ",,,";
        }
        out_ << ',' << csvField(result.reason) << ',' << csvField(operatorOf(result)) << ',';
        if (position) {
            out_ << csvField(position->province) << ',' << csvField(position->city) << ','
                 << csvField(position->district) << ',' << csvField(position->street) << ','
                 << position->streetMetres << ',' << csvField(position->locality) << ','
                 << latLon(position->gcj02) << ',' << latLon(position->bd09) << ','
                 << csvField(position->credit);
        } else {
            // Ten commas leave the last eleven columns empty, from province to credit. A column
            // added to the branch above needs one more here.
            out_ << ",,,,,,,,,,";
        }
        // A plain line end does not flush; the stream is flushed once, in end().
        out_ << '\n';
    }
    void end() override { out_.flush(); }

  private:
    std::ostream& out_;
    Namers namers_;
};

// ,"street":"样例大道","street_m":120,"locality":"示例镇" for what is near.
std::string streetProperties(const Position& position) {
    // Each property brings its own leading comma, so the result can follow another property
    // directly and may be empty. The metres go in unquoted, as a JSON number.
    std::string properties;
    if (!position.street.empty()) {
        properties += R"(,"street":)" + jsonString(position.street) + R"(,"street_m":)" +
                      position.streetMetres;
    }
    if (!position.locality.empty()) {
        properties += R"(,"locality":)" + jsonString(position.locality);
    }
    return properties;
}

class GeoJsonWriter final : public BatchWriter {
  public:
    GeoJsonWriter(std::ostream& out, Namers namers) : out_(out), namers_(namers) {}
    // The array opened here is closed by end(), so the output is not valid JSON until then.
    void begin() override { out_ << R"({"type":"FeatureCollection","features":[)" << '\n'; }
    void write(const BatchResult& result) override {
        // Written field by field: a JSON object per feature would cost more than the lookup.
        std::string feature = R"({"type":"Feature","geometry":)";
        const auto position = positionOf(result, namers_);
        if (position) {
            // GeoJSON puts longitude first, the reverse of the CSV columns.
            feature += R"({"type":"Point","coordinates":[)" + fixedDecimal(position->point.lon, 6) +
                       "," + fixedDecimal(position->point.lat, 6) + "]}";
        } else {
            // GeoJSON allows a null geometry, so rows without a position still appear with their
            // status and reason.
            feature += "null";
        }
        // The properties object stays open for the parts added below and is closed with the
        // feature at the end.
        feature += R"(,"properties":{"line":)" + std::to_string(result.line) + R"(,"name":)" +
                   jsonString(identityName(result)) + R"(,"status":")" +
                   std::string(statusName(result.status)) + "\"";
        if (result.query) {
            const celldb::CellQuery& q = result.query->query;
            feature += R"(,"mcc":)" + std::to_string(q.mcc) + R"(,"mnc":)" + std::to_string(q.mnc) +
                       R"(,"lac":)" + std::to_string(q.area) + R"(,"cellid":)" +
                       std::to_string(q.cell) + R"(,"operator":)" + jsonString(operatorOf(result));
        }
        if (!result.reason.empty()) {
            feature += R"(,"reason":)" + jsonString(result.reason);
        }
        // Written for every row that has a query, unlike the reason, which is left out when empty.
        if (result.query) {
            feature += R"(,"warnings":)" + celldb::warningsToJson(result.warnings).dump();
        }
        if (position) {
            feature +=
                R"(,"accuracy_m":)" + fixedDecimal(position->accuracy, 0) + R"(,"radio":)" +
                jsonString(position->radio) + R"(,"source":)" + jsonString(position->source) +
                R"(,"credit":)" + jsonString(position->credit) + R"(,"province":)" +
                jsonString(position->province) + R"(,"city":)" + jsonString(position->city) +
                R"(,"district":)" + jsonString(position->district) + streetProperties(*position) +
                R"(,"gcj02":[)" + fixedDecimal(position->gcj02.lon, 6) + "," +
                fixedDecimal(position->gcj02.lat, 6) + R"(],"bd09":[)" +
                fixedDecimal(position->bd09.lon, 6) + "," + fixedDecimal(position->bd09.lat, 6) +
                "]";
        }
        // The separator goes before each feature but the first, since JSON allows no comma after
        // the last one. The two braces close the properties and the feature.
        out_ << (first_ ? "" : ",\n") << feature << "}}";
        first_ = false;
    }
    void end() override { out_ << "\n]}\n" << std::flush; }

  private:
    std::ostream& out_;
    Namers namers_;
    bool first_ = true;
};

class KmlWriter final : public BatchWriter {
  public:
    KmlWriter(std::ostream& out, Namers namers) : out_(out), namers_(namers) {}
    void begin() override {
        // Document and kml stay open across all the placemarks, until end() closes them.
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document><name>CellSpot "
                "batch lookup</name>\n";
    }
    void write(const BatchResult& result) override {
        // The name holds only digits, hyphens and perhaps the word "line", so it needs no XML
        // escaping.
        out_ << "<Placemark><name>" << identityName(result) << "</name><ExtendedData>"
             << data("line", std::to_string(result.line))
             << data("status", statusName(result.status));
        if (!result.reason.empty()) {
            out_ << data("reason", result.reason);
        }
        if (result.query) {
            out_ << data("operator", operatorOf(result));
        }
        const auto position = positionOf(result, namers_);
        if (position) {
            out_ << data("radio", position->radio)
                 << data("accuracy_m", fixedDecimal(position->accuracy, 0))
                 << data("source", position->source) << data("credit", position->credit)
                 << data("province", position->province) << data("city", position->city)
                 << data("district", position->district);
            // Streets and localities that were not found are left out altogether, whereas the
            // fields above are written even when empty.
            if (!position->street.empty()) {
                out_ << data("street", position->street)
                     << data("street_m", position->streetMetres);
            }
            if (!position->locality.empty()) {
                out_ << data("locality", position->locality);
            }
            out_ << data("gcj02", lonLat(position->gcj02)) << data("bd09", lonLat(position->bd09));
        }
        out_ << "</ExtendedData>";
        // KML's schema places a placemark's geometry after elements such as ExtendedData. Without
        // a position the placemark has no Point but keeps its data.
        if (position) {
            out_ << "<Point><coordinates>" << lonLat(position->point) << "</coordinates></Point>";
        }
        out_ << "</Placemark>\n";
    }
    void end() override { out_ << "</Document></kml>\n" << std::flush; }

  private:
    // The name goes in unescaped, so it must be a plain literal, as in the calls above; the value
    // may be any text.
    static std::string data(std::string_view name, std::string_view value) {
        // XML 1.0 allows no control characters: they are written escaped, as text.
        return "<Data name=\"" + std::string(name) + "\"><value>" + xmlText(escapeControls(value)) +
               "</value></Data>";
    }
    std::ostream& out_;
    Namers namers_;
};

}  // namespace

// All three formats write these words, so changing one changes what readers of each must expect.
// The views point at string literals and stay valid.
std::string_view statusName(BatchStatus status) {
    switch (status) {
        case BatchStatus::Found:
            return "found";
        case BatchStatus::AreaEstimate:
            return "area_estimate";
        case BatchStatus::Unknown:
            return "unknown";
        case BatchStatus::Malformed:
            return "malformed";
    }
    return "unknown";
}

std::unique_ptr<BatchWriter> makeWriter(BatchFormat format, std::ostream& out,
                                        const places::PlaceFinder* places,
                                        const streets::StreetFinder* streets) {
    const Namers namers{places, streets};
    switch (format) {
        case BatchFormat::GeoJson:
            return std::make_unique<GeoJsonWriter>(out, namers);
        case BatchFormat::Kml:
            return std::make_unique<KmlWriter>(out, namers);
        // CSV is also the fallback: it leaves the switch and is made below, as a format outside
        // the named ones would be.
        case BatchFormat::Csv:
            break;
    }
    return std::make_unique<CsvWriter>(out, namers);
}

}  // namespace cellspot::batch
