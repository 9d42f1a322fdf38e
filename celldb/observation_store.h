#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "celldb/cell_database.h"
#include "celldb/observation.h"
#include "celldb/site_lookup.h"

// The user's own observations in the cell database, each kept once, and the cells learnt
// from them.
namespace cellspot::celldb {

// Stores observations; one that is already stored (the same cell, moment and position)
// is not stored again. Returns how many were new. Runs in the caller's transaction.
std::uint64_t storeObservations(Connection& connection, const std::vector<Observation>& batch,
                                std::int64_t sourceId);

// How many observations the database holds (0 when it has no table for them).
[[nodiscard]] std::uint64_t countObservations(const Connection& connection);

// Whether observations of a source so named may ever be trusted: never those that came
// over the network (named with a leading '/', which no file's name has, or "geosubmit",
// where earlier versions kept them).
[[nodiscard]] bool trustableSource(std::string_view name);

// Marks the source's observations, now and later ones, as trusted: a move they show is
// believed at once. Runs in the caller's transaction. A source that is not trustable
// (trustableSource) stays untrusted whatever is marked.
void trustSource(Connection& connection, std::int64_t sourceId);

// Takes the trust back; false when the source was not trusted. Runs in the caller's
// transaction.
bool withdrawTrust(Connection& connection, std::int64_t sourceId);

// A source's name, whether it is trusted, and its observations; nullopt when no source has
// that id.
struct SourceTrust {
    std::string name;
    bool trusted = false;
    std::uint64_t observations = 0;
};
[[nodiscard]] std::optional<SourceTrust> sourceTrust(const Connection& connection,
                                                     std::int64_t sourceId);

// The ids of the sources that are trusted (and trustable).
[[nodiscard]] std::vector<std::int64_t> trustedSources(const Connection& connection);

// The cells the source has observations of.
[[nodiscard]] std::vector<CellKey> cellsOfSource(const Connection& connection,
                                                 std::int64_t sourceId);

// The cell's latest stored observations, at most `most`, oldest first; each says whether
// its source is trusted.
inline constexpr std::size_t kMostObservationsLearnt = 20'000;
[[nodiscard]] std::vector<Observation> observationsOf(const Connection& connection,
                                                      const CellKey& key,
                                                      std::size_t most = kMostObservationsLearnt);

void saveLearntCell(Connection& connection, const CellKey& key, const LearntCell& cell);

// A learnt cell and its radio, and its site when asked for.
struct LearntHit {
    std::string radio;
    LearntCell cell;
    std::optional<Site> site{};
};

// Prepared lookups of learnt cells on one connection; finds none in a file that has no
// table for them.
class LearntCellLookup {
  public:
    explicit LearntCellLookup(const Connection& connection);
    [[nodiscard]] std::vector<LearntHit> find(std::int64_t mcc, std::int64_t mnc, std::int64_t area,
                                              std::int64_t cell);

  private:
    std::optional<Statement> select_;
};

// The id of a source name, made when new as first imported at `now` (Unix time).
[[nodiscard]] std::int64_t sourceId(Connection& connection, const std::string& name,
                                    std::int64_t now);

}  // namespace cellspot::celldb
