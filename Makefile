# The project's commands. Every build message goes to standard error, so that
# standard output carries only what the program itself prints:
#   make play < moves.txt > game.txt
# records exactly the game.

BUILD_DIR    ?= build
SANITIZE_DIR ?= build-sanitize
JOBS         ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: play test build configure sanitize bench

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

# Times the engine's move choice on the benchmark positions, then counts the
# instructions of its first ten moves from the start (needs valgrind).
bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench chess 1>&2
	@./$(BUILD_DIR)/bench/bench
	@bench/instructions.sh $(BUILD_DIR)/chess
