#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "web/http_message.h"

namespace cellspot::web {

// GET http://host:port/target as one short request with a deadline for all of it;
// nullopt when nothing answers in time or the answer is not HTTP. For the service's own
// checks on this machine, not a general client.
[[nodiscard]] std::optional<HttpResponse> httpGet(const std::string& host, int port,
                                                  const std::string& target,
                                                  std::chrono::milliseconds deadline);

}  // namespace cellspot::web
