// The client connection's protocol in one include: codes, header, layouts,
// framing and socket helpers. Shared by the server and the client library.
#pragma once

#include "zel/protocol/codes.h"
#include "zel/protocol/framing.h"
#include "zel/protocol/layouts.h"
#include "zel/protocol/message.h"
