/*
 * Reports from inside the constructor, so the sink has returned before the exception is thrown.
 */
#include "QuorvelCppException.h"

#include "QuorvelErrorSink.h"

QuorvelCppException::QuorvelCppException(const std::string& message) : std::runtime_error(message) {
    ReportToQuorvelErrorSink(message);
}
