// What the source files of ScanViewModel share among themselves and with their worker threads.
#pragma once

#include "mailbox.h"
#include "scanviewmodel.h"

namespace quill {

// Where threads hand results to the model; closed by the model's destructor.
struct ScanViewModel::Mailbox : ReceiverMailbox<ScanViewModel>
{};

} // namespace quill
