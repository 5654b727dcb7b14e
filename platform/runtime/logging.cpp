/*
 * Defines the logging categories, each with QtWarningMsg as its lowest level enabled by default,
 * so debug and info messages need a logging rule.
 */
#include "platform/runtime/logging.h"

Q_LOGGING_CATEGORY(lcDesktop, "vantorel.desktop", QtWarningMsg)
Q_LOGGING_CATEGORY(lcStore, "vantorel.store", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBackup, "vantorel.backup", QtWarningMsg)
Q_LOGGING_CATEGORY(lcForms, "vantorel.forms", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPaper, "vantorel.paper", QtWarningMsg)
Q_LOGGING_CATEGORY(lcLists, "vantorel.lists", QtWarningMsg)
Q_LOGGING_CATEGORY(lcWindows, "vantorel.windows", QtWarningMsg)
