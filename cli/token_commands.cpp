/*
 * Seals text into tokens, opens them and builds a cell's map address. Parsing fills a command's
 * options and stores a job in run; the job decodes its arguments to UTF-16, fetches the settings
 * it needs and only then calls the core functions. Results go to out and errors to err as UTF-8,
 * and the exit status tells unusable input from a refused token.
 */
#include "token_commands.h"

#include <memory>

#include "cli/cli_app.h"
#include "cli/text_argument.h"
#include "core/authcode.h"
#include "core/installation.h"
#include "core/lookup_request.h"
#include "core/printable.h"
#include "core/settings.h"
#include "core/utf8.h"

namespace cellspot::cli {
namespace {

struct SealOptions {
    std::string text;
};

struct OpenOptions {
    std::string token;
};

// The fields stay text as typed, so an MNC of 00 still has its leading zero when locate receives
// it.
struct AddressOptions {
    std::string mnc;
    std::string lac;
    std::string cellId;
    std::string operatorName = "移动";
};

int runSeal(const SealOptions& options, std::ostream& out, std::ostream& err) {
    const auto text = decodeArgument("TEXT", options.text, err);
    if (!text) {
        return kExitBadInput;
    }
    // uc_authcode answers a shorter text with an empty result, which would print as a blank token.
    // The size counts UTF-16 code units: 样例 has 2 and is turned away, while two characters outside
    // the basic plane have 4 and pass.
    if (text->size() < 4) {
        err << "error: TEXT must be at least 4 characters long to be sealed\n";
        return kExitBadInput;
    }
    const auto key = usableSetting(sealingKey(), err);
    if (!key) {
        return kExitBadInput;
    }
    out << toUtf8(uc_authcode(*text, kEncodeOperation, *key)) << '\n';
    return kExitOk;
}

int runOpen(const OpenOptions& options, std::ostream& out, std::ostream& err) {
    const auto token = decodeArgument("TOKEN", options.token, err);
    const auto key = usableSetting(sealingKey(), err);
    // Both values are fetched before either is tested, so one run reports a bad token and an
    // unusable key together.
    if (!token || !key) {
        return kExitBadInput;
    }
    const std::u16string text = uc_authcode(*token, kDecodeOperation, *key);
    // Sealing demands at least 4 characters, so an empty text cannot be the content of a token
    // sealed here and serves as the sign of refusal.
    if (text.empty()) {
        err << "error: the token was refused: it is malformed, was sealed with another key, "
               "was altered or has expired\n";
        return kExitRefused;
    }
    // The payload is outside input: a terminal shows its control characters, not obeys them.
    out << escapeControls(toUtf8(text)) << '\n';
    return kExitOk;
}

int runAddress(const AddressOptions& options, std::ostream& out, std::ostream& err) {
    const auto mnc = decodeArgument("--mnc", options.mnc, err);
    const auto lac = decodeArgument("--lac", options.lac, err);
    const auto cellId = decodeArgument("--cellid", options.cellId, err);
    const auto operatorText = decodeArgument("--operator", options.operatorName, err);
    const auto key = usableSetting(sealingKey(), err);
    const auto base = usableSetting(mapBase(), err);
    // All six values are gathered first, so that one run names each unusable argument and setting.
    if (!mnc || !lac || !cellId || !operatorText || !key || !base) {
        return kExitBadInput;
    }
    const LocateInput input{*mnc, *lac, *cellId, *operatorText};
    // installationId is passed as a function, not called here, which leaves it to locate whether
    // and when to ask for the identity.
    const LocateContext context{*key, *base, &installationId};
    const LocateResult result = locate(input, context);
    if (const auto* error = std::get_if<InputError>(&result)) {
        err << toUtf8(messageFor(*error)) << '\n';
        return kExitBadInput;
    }
    out << toUtf8(std::get<std::u16string>(result)) << '\n';
    return kExitOk;
}

}  // namespace

void addSealCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    // Shared ownership keeps the option storage alive after this function returns: CLI11 writes
    // into it while parsing, and the job reads it afterwards.
    auto options = std::make_shared<SealOptions>();
    auto* command = app.add_subcommand("seal", "Seal TEXT into a token with the sealing key");
    command->add_option("TEXT", options->text, "Text to seal (UTF-8)")->required();
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runSeal(*options, out, err); };
    });
}

void addOpenCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<OpenOptions>();
    auto* command = app.add_subcommand("open", "Open a sealed TOKEN and print its text");
    command->add_option("TOKEN", options->token, "Sealed token")->required();
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runOpen(*options, out, err); };
    });
}

void addAddressCommand(CLI::App& app, Runner& run, std::ostream& out, std::ostream& err) {
    auto options = std::make_shared<AddressOptions>();
    auto* command =
        app.add_subcommand("address", "Check a cell's identities and print its map address");
    command->add_option("--mnc", options->mnc, "Mobile network code")->required();
    command->add_option("--lac", options->lac, "Location area code")->required();
    command->add_option("--cellid", options->cellId, "Cell identity")->required();
    // capture_default_str records the value the field holds now, so the help shows 移动 as the
    // default.
    command->add_option("--operator", options->operatorName, "移动, 联通 or 电信")
        ->capture_default_str();
    command->callback([options, &run, &out, &err] {
        run = [options, &out, &err] { return runAddress(*options, out, err); };
    });
}

}  // namespace cellspot::cli
