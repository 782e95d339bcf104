"""What a user would otherwise write: the two moving averages of the close
and their crosses, vectorised with pandas. Prints one line, tab-separated:
bars, nanoseconds per bar (median of the runs, CSV parsing excluded) and the
number of crosses found. Run with Debian's /usr/bin/python3."""
import sys
import time

import numpy as np
import pandas as pd

FAST, SLOW = 3, 10


def signals(close):
    ma1 = close.rolling(FAST, min_periods=1).mean()
    ma2 = close.rolling(SLOW, min_periods=1).mean()
    side = np.sign(ma1 - ma2)
    # A cross compares with the last bar on which the averages differed.
    before = side.replace(0.0, np.nan).ffill().shift(1)
    over = (side > 0) & (before < 0)
    under = (side < 0) & (before > 0)
    return ma1, ma2, over, under


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    close = pd.read_csv(path, usecols=["close"], float_precision="round_trip")["close"]
    times = []
    for _ in range(runs):
        t0 = time.perf_counter_ns()
        _, _, over, under = signals(close)
        crosses = int(over.sum() + under.sum())
        times.append(time.perf_counter_ns() - t0)
    times.sort()
    print(f"{len(close)}\t{times[len(times) // 2] / len(close):.1f}\t{crosses}")


if __name__ == "__main__":
    main()
