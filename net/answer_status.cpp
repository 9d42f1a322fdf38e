#include "answer_status.h"

namespace cellspot::net {

AnswerStatus answerStatus(long status) {
    switch (status) {
        case 0:
            return AnswerStatus::None;
        case 200:
            return AnswerStatus::WholeFile;
        case 206:
            return AnswerStatus::PartOfFile;
        case 401:
        case 403:
            return AnswerStatus::Refused;
        case 404:
        case 410:
            return AnswerStatus::Missing;
        case 416:
            return AnswerStatus::BeyondEnd;
        case 429:
            return AnswerStatus::TooMany;
        default:
            break;
    }
    if (status >= 500) {
        return AnswerStatus::ServerError;
    }
    return status >= 300 && status < 400 ? AnswerStatus::Redirect : AnswerStatus::Other;
}

}  // namespace cellspot::net
