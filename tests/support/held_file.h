// A file held open without sharing by another process (oxm_file_holder), as a virus scanner, a
// backup program or a second host would hold it.
#pragma once

#include "platform/handles.h"
#include "platform/text.h"
#include "support/child_process.h"

#include <windows.h>

#include <memory>

namespace testing_support {

class HeldFile {
public:
    // Starts the holder on an existing file and waits (bounded) until it holds it.
    explicit HeldFile(const WideString& path);
    // Lets go of the file, if that was not done yet.
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool Holding() const { return holding_; }
    // Tells the holder to close the file and waits (bounded) until its process has ended.
    void Release();

private:
    UniqueHandle ready_;
    UniqueHandle release_;
    std::unique_ptr<ChildProcess> holder_;
    bool holding_ = false;
};

}  // namespace testing_support
