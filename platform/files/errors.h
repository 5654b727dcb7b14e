#pragma once

#include <QString>

// Why an operation failed, told to a caller that asked for it: operations take an optional text to
// fill rather than a result type of their own.
inline void set_error(QString* error, const QString& text)
{
    if (error)
        *error = text;
}
