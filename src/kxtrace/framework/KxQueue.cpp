#include "kxtrace/framework/KxQueue.h"

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/framework/KxTracer.h"

namespace {
/// The counters of the whole process, zero at load.
constinit KxQueue workCounterSlots[kWorkCounterSlots];
}  // namespace

KxQueue* WorkCounters() { return workCounterSlots; }

bool IsBlockBand(const FrameBuffer& frame, const char* who)
{
    bool whole = frame.width > 0 && frame.width % kBlockSize == 0 && frame.rowCount > 0 &&
                 frame.rowCount % kBlockSize == 0;
    if (!whole) {
        report("%s: a band of %i x %i pixels is not made of whole 4x4 blocks\n", who, frame.width, frame.rowCount);
        return false;
    }
    if (!frame.data) {
        report("%s: the band has no data\n", who);
        return false;
    }
    return true;
}

BlockClaims::BlockClaims(const KxTracer& tracer, int width, int bandRows)
    : counters(tracer.GetQueue()),
      columns(width / kBlockSize),
      rowCount(bandRows),
      count(tracer.GetInterleave()),
      self(tracer.GetInstanceIndex()),
      owner(self),
      block(0),
      inHand(0)
{
    if (count < 2) {
        // Alone: every block of the band, in order, without a counter.
        count = 1;
        owner = self = 0;
        inHand = (rowCount / kBlockSize) * columns;
    } else {
        ClaimFromOwner();
    }
}

void BlockClaims::ClaimFromOwner()
{
    block = counters[owner].Claim(kBlocksPerClaim);
    inHand = kBlocksPerClaim;
}

bool BlockClaims::Next(int& x, int& y)
{
    while (!done) {
        // This owner's strips are used up: move on to the next owner, and stop on coming back.
        if (BandRow() >= rowCount) {
            owner = (owner + 1) % count;
            if (owner == self) {
                done = true;
                break;
            }
            ClaimFromOwner();
            continue;
        }
        // The claim is used up but the owner has blocks left: claim four more.
        if (inHand <= 0) {
            ClaimFromOwner();
            continue;
        }
        x = kBlockSize * (block % columns);
        y = BandRow();
        ++block;
        --inHand;
        return true;
    }
    return false;
}
