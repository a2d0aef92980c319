/*
 * Defines the velorixLog logging category under the name "velorix".
 */
#include "app/logging.h"

Q_LOGGING_CATEGORY(velorixLog, "velorix")
