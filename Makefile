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

.PHONY: play test build configure sanitize tsan bench fuzz install

configure:
	@test -f $(BUILD_DIR)/CMakeCache.txt || cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release 1>&2

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) 1>&2

play: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target chess 1>&2
	@./$(BUILD_DIR)/chess

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:
	@test -f $(SANITIZE_DIR)/CMakeCache.txt || cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_SANITIZE=ON 1>&2
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) 1>&2
	@cd $(SANITIZE_DIR) && ctest --output-on-failure -j $(JOBS)

# The UCI tests (CTest label uci), with chess-uci built with ThreadSanitizer:
# a race in the front end's threads fails them.
tsan:
	@test -f $(TSAN_DIR)/CMakeCache.txt || cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_TSAN=ON 1>&2
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target uci_tests chess-uci 1>&2
	@cd $(TSAN_DIR) && ctest --output-on-failure -j $(JOBS) -L uci

# Times the engine's move choice on the benchmark positions, then counts the
# instructions of its first ten moves from the start (needs valgrind).
bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench chess 1>&2
	@./$(BUILD_DIR)/bench/bench
	@bench/instructions.sh $(BUILD_DIR)/chess

# Fuzzes the console loop and then the UCI loop, FUZZ_SECONDS in all (half
# each), starting from the committed seeds (kept unchanged: new inputs go to
# $(FUZZ_DIR)/corpus and $(FUZZ_DIR)/uci-corpus). Fails on any finding, which
# libFuzzer writes to $(FUZZ_DIR)/ as crash-*.
fuzz:
	@test -f $(FUZZ_DIR)/CMakeCache.txt || CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_FUZZ=ON 1>&2
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target console_fuzz uci_fuzz 1>&2
	@mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/uci-corpus
	@./$(FUZZ_DIR)/console_fuzz -max_total_time=$$(( $(FUZZ_SECONDS) / 2 )) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus tests/fuzz/seeds
	@./$(FUZZ_DIR)/uci_fuzz -max_total_time=$$(( $(FUZZ_SECONDS) - $(FUZZ_SECONDS) / 2 )) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/uci-corpus tests/fuzz/uci_seeds

# Installs bin/chess, bin/chess-uci and their manual pages under PREFIX.
install: build
	@cmake --install $(BUILD_DIR) --prefix $(PREFIX) 1>&2
