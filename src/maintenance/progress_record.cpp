/*
 * Each setter and read takes the same mutex, so writes never interleave with a read. read returns
 * a copy, which later writes leave unchanged.
 */
#include "progress_record.h"

#include "fixed_text.h"

void ProgressRecord::setModule(const char *ipText, const char *nameText)
{
    const std::lock_guard lock(mutex);
    setFixedText(fields.ipText, ipText);
    setFixedText(fields.nameText, nameText);
}

void ProgressRecord::setDoneCount(int32_t done)
{
    const std::lock_guard lock(mutex);
    fields.doneCount = done;
}

void ProgressRecord::setFinished(bool finished)
{
    const std::lock_guard lock(mutex);
    fields.finished = finished;
}

ProgressFields ProgressRecord::read() const
{
    const std::lock_guard lock(mutex);
    return fields;
}
