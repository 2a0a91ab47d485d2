#pragma once
// A link opened on a loopback peer, with the window it posts to. The members
// are declared so that the link closes before the inbox and the peer go.

#include "LinkInbox.h"
#include "LoopbackPeer.h"
#include "UnitLink.h"

struct OpenLink final
{
    explicit OpenLink(std::int32_t variant = 0) : link(variant) {}
    OpenLink(const OpenLink &) = delete;
    OpenLink &operator=(const OpenLink &) = delete;

    // Opens the link and accepts it on the peer's side.
    bool Open();

    LoopbackPeer peer;
    LinkInbox inbox;
    UnitLink link;
};
