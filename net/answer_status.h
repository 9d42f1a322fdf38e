#pragma once

// What an HTTP status says about the file asked for, as both downloads read it; what each
// then does (retry, resume, give up) is its own.
namespace cellspot::net {

enum class AnswerStatus {
    None,         // no answer yet (0)
    WholeFile,    // 200
    PartOfFile,   // 206
    Redirect,     // 3xx
    Refused,      // 401, 403: the address or its key is not let in
    Missing,      // 404, 410
    BeyondEnd,    // 416: no bytes where the range starts
    TooMany,      // 429: the client asks too often
    ServerError,  // 500 and up
    Other,
};

[[nodiscard]] AnswerStatus answerStatus(long status);

}  // namespace cellspot::net
