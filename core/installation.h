#pragma once

#include <string>
#include <string_view>

// The installation identifier: a digest that stays the same for one installation and
// differs between installations, without giving away the machine's own identifier.
namespace cellspot {

// The text the identifier is the digest of: the machine id behind an application
// prefix, so the digest cannot be matched with that of the bare machine id.
[[nodiscard]] std::u16string installationText(std::string_view machineId);

// This machine's id: /etc/machine-id, else /var/lib/dbus/machine-id, else the host name.
[[nodiscard]] std::string machineId();

// 32 lowercase hex digits identifying this installation.
[[nodiscard]] std::u16string installationId();

}  // namespace cellspot
