#!/usr/bin/env bash
# scripts/check-layers on small trees: each case is one file with one include line; the check must
# pass or fail as the table says, and a failure must name the file and line.
set -euo pipefail
check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
# expected | file | include line
while IFS='|' read -r expected file include; do
  [ -n "$expected" ] || continue
  tree="$work/case"
  rm -rf "$tree"
  for folder in runtime net rules app ui match online progression ranking services game vexlo; do
    mkdir -p "$tree/src/$folder"
  done
  mkdir -p "$tree/$(dirname "$file")"
  printf '#pragma once\n\n%s\n' "$include" >"$tree/$file"
  if output=$("$check" "$tree" 2>&1); then result=pass; else result=fail; fi
  if [ "$result" != "$expected" ]; then
    echo "FAILED: $file with '$include': expected $expected, got $result: $output"
    failed=1
  elif [ "$result" = fail ] && [[ $output != *"$file:3:"* && $output != *"not in the layer table"* ]]; then
    echo "FAILED: $file with '$include': the report does not name $file:3: $output"
    failed=1
  fi
done <<'CASES'
pass|src/rules/Board.h|#include "rules/Numbers.h"
pass|src/rules/Board.h|#include "runtime/Random.h"
fail|src/rules/Board.h|#include "runtime/Stage.h"
fail|src/rules/Board.h|#include "runtime/Random.h.old"
fail|src/rules/Board.h|#include "app/PlayerData.h"
fail|src/rules/Board.h|#include "net/Backend.h"
pass|src/rules/Board.h|#include <vector>
pass|src/rules/Board.h|// #include "app/App.h" in a comment
fail|src/rules/Board.h|  #  include "app/App.h"
pass|src/net/Client.cpp|#include "runtime/EventLoop.h"
fail|src/net/Client.cpp|#include "app/App.h"
pass|src/app/Covers.cpp|#include "rules/RuleMode.h"
fail|src/app/Covers.cpp|#include "match/Countdown.h"
fail|src/app/Covers.cpp|#include "game/StartUp.h"
fail|src/ui/Scroll.cpp|#include "progression/HomeScreen.h"
pass|src/ui/Scroll.cpp|#include "app/DisplayUtils.h"
pass|src/match/Countdown.cpp|#include "progression/HomeScreen.h"
pass|src/progression/HomeScreen.cpp|#include "match/MatchFlow.h"
fail|src/match/Countdown.cpp|#include "game/StartUp.h"
pass|src/game/StartUp.cpp|#include "services/Ads.h"
fail|src/game/StartUp.cpp|#include "vexlo/Main.h"
pass|src/vexlo/main.cpp|#include "game/App.h"
fail|src/extras/Thing.cpp|#include "runtime/Clock.h"
pass|tools/sim/Sim.cpp|#include "rules/CpuOpponent.h"
pass|tools/sim/Sim.cpp|#include "OptimalSearch.h"
fail|tools/sim/Sim.cpp|#include "app/App.h"
fail|tests/rules/NumbersTest.cpp|#include "match/MatchFlow.h"
pass|tests/app/CoversTest.cpp|#include "game/App.h"
CASES

[ $failed = 0 ] && echo "check-layers: every case as expected"
exit $failed
