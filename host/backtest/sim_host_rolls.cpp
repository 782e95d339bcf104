// The simulated host's rolls of a continuous contract (contract_rolls.h).
#include "sim_host.h"

namespace fmlhost {

void SimHost::RollContract() {
  // Before the plug-in's step on the roll bar: what it held it still holds
  // (its book is untouched), the account now holds it in the new contract.
  if (!trading_ || !ownTraded_ || own_.Position.Flat()) return;
  const std::size_t i = static_cast<std::size_t>(cur_);
  const fmlabi::BarRecord& bar = (*bars_)[i];  // the new contract's real prices
  const double from = contracts_->RollFrom[i];
  const double slip = cfg_.SlippageTicks * grid_.Tick();
  ++fills_.Rolls;
  for (int side : {+1, -1}) {
    const int lots = own_.Position.Quantity(side);
    if (lots == 0) continue;
    // The old contract's lots leave at its price, as a close of them all
    // would (a long sells: slippage against it).
    for (const fmlabi::PositionBook::Lot& lot : own_.Position.Lots(side)) closedLots_.push_back({side, lot});
    ++closeOrders_;
    fills_.RollFees += RecordClosed({}, bar, Fill{from - side * slip, FillKind::Open}, 0.0, "roll", Now());
    // The same lots enter the new contract as one fill at its open.
    const Fill in{bar.Open + side * slip, FillKind::Open};
    const int tag = NoteOpen({}, bar, in, lots);
    OpenFill& f = openFills_[static_cast<std::size_t>(tag)];
    f.Rolled = true;
    f.Bar = cur_;
    f.Time = Now();
    const std::int64_t ticks = f.Ticks;  // `f` moves if openFills_ grows
    // The book's lots keep their first fill's tag: it names the roll's open
    // directly, so a lot held across many rolls is one step from its fill.
    for (const fmlabi::PositionBook::Lot& lot : own_.Position.Lots(side))
      if (lot.Tag != tag) openFills_[static_cast<std::size_t>(lot.Tag)].Next = tag;
    fills_.RollFees += OpenFee({}, ticks, lots);
    if (cfg_.SlippageTicks != 0) {
      const Cents slipped = grid_.Money(2 * static_cast<std::int64_t>(cfg_.SlippageTicks) * lots);
      fills_.Slippage -= slipped;
      fills_.RollSlippage -= slipped;
    }
  }
}

}  // namespace fmlhost
