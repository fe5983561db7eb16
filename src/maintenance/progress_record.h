// Where a download stands, written by the download worker and read by the
// progress display on the UI thread. Every read copies the whole record
// under the record's lock, so texts arrive whole and `finished` is never
// seen before the fields (and the module marks) written ahead of it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

struct ProgressFields
{
    std::array<char, 16> ipText{};   // dotted address of the module worked on
    std::array<char, 32> nameText{}; // its module name
    int32_t doneCount = 0;           // modules past their login before this one
    bool finished = false;           // the worker has ended
};

class ProgressRecord final
{
public:
    // Any thread.
    void setModule(const char *ipText, const char *nameText);
    void setDoneCount(int32_t done);
    void setFinished(bool finished);
    ProgressFields read() const;

private:
    mutable std::mutex mutex;
    ProgressFields fields;
};
