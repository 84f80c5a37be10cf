#include "core/MessageFormat.h"

namespace vantrel {

const char* formatName(MessageFormat format) {
    switch (format) {
        case MessageFormat::none:
            return "none";
        case MessageFormat::beast:
            return "beast";
        case MessageFormat::sbs10001:
            return "sbs10001";
        case MessageFormat::sbs30006:
            return "sbs30006";
        case MessageFormat::avr:
            return "avr";
        case MessageFormat::avrmlat:
            return "avrmlat";
        case MessageFormat::msg:
            return "msg";
        case MessageFormat::bin:
            return "bin";
        case MessageFormat::fatsv:
            return "fatsv";
    }
    return "unknown";
}

}  // namespace vantrel
