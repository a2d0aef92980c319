/*
 * Defines the velorix logging category that the header declares.
 */
#include "core/base/logging.h"

Q_LOGGING_CATEGORY(velorixLog, "velorix")
