# The project's commands. Every build message goes to standard error, so that
# standard output carries only what the program itself prints:
#   make play < moves.txt > game.txt
# records exactly the game.

BUILD_DIR    ?= build
SANITIZE_DIR ?= build-sanitize
TSAN_DIR     ?= build-tsan
FUZZ_DIR     ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX       ?= /usr/local
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)
# More cmake options for the main build's first configure, e.g.
# CMAKE_FLAGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON.
CMAKE_FLAGS  ?=

# Every Debian package that the build, the whole suite and make deb use.
DEB_PACKAGES = cmake make g++ libgtest-dev libbenchmark-dev \
  stockfish polyglot valgrind groff clang libclang-rt-14-dev \
  dpkg-dev file lintian

# No "Entering directory" lines from the makes that cmake runs.
MAKEFLAGS += --no-print-directory

.PHONY: play test build configure deps sanitize tsan bench fuzz install deb

configure:
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) 1>&2

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) 1>&2

# Builds only chess, quietly unless the build fails, and starts it.
play: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target chess > $(BUILD_DIR)/play-build.log 2>&1 || \
	  { cat $(BUILD_DIR)/play-build.log 1>&2; exit 1; }
	@$(BUILD_DIR)/chess

# Installs with apt-get (as root, or through sudo) every package that
# make test, sanitize, tsan, fuzz, bench and deb use.
deps:
	@if [ "$$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi; \
	  $$sudo apt-get update 1>&2 && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
	    $(DEB_PACKAGES) 1>&2

# Runs the whole suite, then names every test that was skipped and the
# package it needs. A build configured before GoogleTest was installed is
# configured again.
test: build
	@grep -q '^CHESS_HAVE_TESTS:INTERNAL=ON' $(BUILD_DIR)/CMakeCache.txt || \
	  { cmake $(BUILD_DIR) > /dev/null 2>&1 && cmake --build $(BUILD_DIR) -j $(JOBS) 1>&2; }
	@grep -q '^CHESS_HAVE_TESTS:INTERNAL=ON' $(BUILD_DIR)/CMakeCache.txt || \
	  { echo "make test needs GoogleTest: apt-get install libgtest-dev (or make deps)" 1>&2; exit 1; }
	@cd $(BUILD_DIR) && status=0 && { ctest --output-on-failure -j $(JOBS) || status=$$?; } && \
	  $(CURDIR)/tests/report_skipped.sh Testing/Temporary/LastTest.log && exit $$status

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@test -f $(SANITIZE_DIR)/CMakeCache.txt || cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_SANITIZE=ON 1>&2
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) 1>&2
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

# The UCI tests (CTest label uci), with chess-uci built with ThreadSanitizer:
# a race in the front end's threads fails them.
tsan:
	@test -f $(TSAN_DIR)/CMakeCache.txt || cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_TSAN=ON 1>&2
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target uci_tests control_tests platform_tests chess-uci 1>&2
	@cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS) -L uci

# Times the engine's move choice on the benchmark positions, then counts the
# instructions of its first ten moves from the start (needs valgrind).
bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench chess 1>&2
	@$(BUILD_DIR)/bench/bench
	@bench/instructions.sh $(BUILD_DIR)/chess

# Fuzzes the console loop and then the UCI loop, FUZZ_SECONDS in all (half
# each), starting from the committed seeds (kept unchanged: new inputs go to
# $(FUZZ_DIR)/corpus and $(FUZZ_DIR)/uci-corpus). Fails on any finding, which
# libFuzzer writes to $(FUZZ_DIR)/ as crash-*.
fuzz:
	@test -f $(FUZZ_DIR)/CMakeCache.txt || CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_FUZZ=ON 1>&2
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target console_fuzz uci_fuzz 1>&2
	@mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/uci-corpus
	@$(FUZZ_DIR)/console_fuzz -max_total_time=$$(( $(FUZZ_SECONDS) / 2 )) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus tests/fuzz/seeds
	@$(FUZZ_DIR)/uci_fuzz -max_total_time=$$(( $(FUZZ_SECONDS) - $(FUZZ_SECONDS) / 2 )) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/uci-corpus tests/fuzz/uci_seeds

# Installs bin/chess, bin/chess-uci and their manual pages under PREFIX.
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX) 1>&2

# Builds the Debian package $(BUILD_DIR)/chess_<version>_<arch>.deb: the
# programs in /usr/games, their manual pages, and xboard's plugin spec.
deb: build
	@cd $(BUILD_DIR) && cpack -G DEB 1>&2
	@ls $(BUILD_DIR)/chess_*.deb
