// The traces of a build without their tools: it says what was missing.
#include "tracer/allocation_trace.h"

#ifndef TESSIVO_TRACER_MISSING
#define TESSIVO_TRACER_MISSING "support for this system"
#endif

namespace tessivo::tracer {

TraceResult trace_allocations(const TraceRequest&) {
    TraceResult result;
    result.error = "this tessivo-watch has no allocation tracer: it was built without " TESSIVO_TRACER_MISSING;
    return result;
}

TraceResult trace_growth(const TraceRequest&) {
    TraceResult result;
    result.mode = TraceMode::growth;
    result.error = "this tessivo-watch has no growth tracer: it was built without " TESSIVO_TRACER_MISSING;
    return result;
}

}  // namespace tessivo::tracer
