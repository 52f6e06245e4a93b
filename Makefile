# The project's commands; make help lists them. Every build message goes to
# standard error, so that standard output carries only what the program
# itself prints:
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
# 1 makes a test that CTest did not run fail the suite, as CI has it: a
# test that needs a package, Stockfish say, or root is otherwise named and
# passed over.
FAIL_ON_SKIPPED ?= 0

# Every Debian package that the build, the whole suite, make fuzz, make
# deb and the contributors' formatting use, by names that every current
# Debian release knows. The fuzz build's runtime (libFuzzer and the
# sanitizers) comes with clang on its own on older releases, and from the
# metapackage libclang-rt-dev, which follows clang's version, where there is
# one: make deps asks apt-cache.
DEB_PACKAGES = cmake make g++ libgtest-dev libbenchmark-dev \
  stockfish polyglot valgrind groff clang clang-format \
  dpkg-dev file lintian
CLANG_RUNTIME = libclang-rt-dev

# No "Entering directory" lines from the makes that cmake runs.
MAKEFLAGS += --no-print-directory

.DEFAULT_GOAL := build
.PHONY: build play test deps sanitize tsan bench fuzz install uninstall deb clean help configure

# Configures build folder $(1) with cmake options $(2) and environment
# $(3), unless it is configured already. cmake's output goes to
# $(1)/configure.log and is shown only if it fails.
configure_quietly = test -f $(1)/CMakeCache.txt || { mkdir -p $(1) && \
  $(3) cmake -S . -B $(1) $(2) > $(1)/configure.log 2>&1 || \
  { cat $(1)/configure.log 1>&2; rm -f $(1)/CMakeCache.txt; exit 1; }; }

# Fails, saying which package to install, unless the main build has the
# optional part whose CMake cache entry is $(1): library $(2), from package
# $(3). A build configured before the package was installed is configured
# again.
need_part = grep -q '^$(1):INTERNAL=ON' $(BUILD_DIR)/CMakeCache.txt || \
  { cmake $(BUILD_DIR) > $(BUILD_DIR)/configure.log 2>&1; \
    grep -q '^$(1):INTERNAL=ON' $(BUILD_DIR)/CMakeCache.txt; } || \
  { echo "make $@ needs $(2): apt-get install $(3) (or make deps)" 1>&2; exit 1; }

configure:
	@$(call configure_quietly,$(BUILD_DIR),-DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS))

build: configure  ## build both programs, and the tests and benchmarks whose libraries are there (the default)
	@cmake --build $(BUILD_DIR) -j $(JOBS) 1>&2

# Builds only chess, quietly unless the build fails, and starts it.
play: configure  ## build chess quietly and start it on this terminal
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target chess > $(BUILD_DIR)/play-build.log 2>&1 || \
	  { cat $(BUILD_DIR)/play-build.log 1>&2; exit 1; }
	@$(BUILD_DIR)/chess

# Installs with apt-get (as root, or through sudo) every package above.
deps:  ## install with apt-get every package that the build, the tests, fuzz, bench and deb use
	@if [ "$$(id -u)" -eq 0 ]; then sudo=; else sudo=sudo; fi; \
	  $$sudo apt-get update 1>&2 && \
	  runtime=$$(apt-cache show $(CLANG_RUNTIME) > /dev/null 2>&1 && echo $(CLANG_RUNTIME) || true) && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
	    $(DEB_PACKAGES) $$runtime 1>&2

# Runs the suite in build folder $(1) with ctest options $(2), then names
# every test that CTest did not run, and the package it needs; with
# FAIL_ON_SKIPPED=1 such a test fails the suite, as a failed one does.
run_suite = cd $(1) && status=0 && \
  { ctest --output-on-failure --output-junit junit.xml -j $(JOBS) $(2) || status=$$?; } && \
  { sh $(CURDIR)/tests/report_skipped.sh junit.xml || [ "$(FAIL_ON_SKIPPED)" != 1 ] || status=1; } && \
  exit $$status

test: configure  ## build everything and run the whole test suite, naming any test not run
	@$(call need_part,CHESS_HAVE_TESTS,GoogleTest,libgtest-dev)
	@cmake --build $(BUILD_DIR) -j $(JOBS) 1>&2
	@$(call run_suite,$(BUILD_DIR))

# The whole suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize:  ## the whole suite built with AddressSanitizer and UBSan, in SANITIZE_DIR
	@$(call configure_quietly,$(SANITIZE_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_SANITIZE=ON)
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) 1>&2
	@$(call run_suite,$(SANITIZE_DIR))

# The UCI tests (CTest label uci), with chess-uci built with ThreadSanitizer:
# a race in the front end's threads fails them.
tsan:  ## the UCI tests with chess-uci built with ThreadSanitizer, in TSAN_DIR
	@$(call configure_quietly,$(TSAN_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_TSAN=ON)
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target uci_tests control_tests skill_tests platform_tests alphabeta_tests tune_tests chess-uci 1>&2
	@$(call run_suite,$(TSAN_DIR),-L uci)

# Times the engine's move choice on the benchmark positions, chess-uci's
# search, perft and the evaluation, then counts the instructions of the engine's first ten
# moves from the start (needs valgrind).
bench: configure  ## time the engine and count the instructions of ten engine moves
	@$(call need_part,CHESS_HAVE_BENCH,Google Benchmark,libbenchmark-dev)
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target bench search_bench perft_bench eval_bench chess 1>&2
	@$(BUILD_DIR)/bench/bench
	@$(BUILD_DIR)/bench/search_bench
	@$(BUILD_DIR)/bench/perft_bench
	@$(BUILD_DIR)/bench/eval_bench
	@bench/instructions.sh $(BUILD_DIR)/chess

# Fuzzes the console loop and then the UCI loop, FUZZ_SECONDS in all (half
# each), starting from the committed seeds (kept unchanged: new inputs go to
# $(FUZZ_DIR)/corpus and $(FUZZ_DIR)/uci-corpus). Fails on any finding, which
# libFuzzer writes to $(FUZZ_DIR)/ as crash-*.
fuzz:  ## libFuzzer on the console loop, then the UCI loop, FUZZ_SECONDS in all, in FUZZ_DIR
	@$(call configure_quietly,$(FUZZ_DIR),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHESS_FUZZ=ON,CXX=clang++)
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target console_fuzz uci_fuzz 1>&2
	@mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/uci-corpus
	@$(FUZZ_DIR)/console_fuzz -max_total_time=$$(( $(FUZZ_SECONDS) / 2 )) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/corpus tests/fuzz/seeds
	@$(FUZZ_DIR)/uci_fuzz -max_total_time=$$(( $(FUZZ_SECONDS) - $(FUZZ_SECONDS) / 2 )) -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_DIR)/ $(FUZZ_DIR)/uci-corpus tests/fuzz/uci_seeds

# Installs bin/chess, bin/chess-uci and their manual pages under PREFIX,
# with a record of what it put there, which make uninstall removes.
install: build  ## install both programs and their manual pages under PREFIX
	@packaging/install.sh install $(BUILD_DIR) $(abspath $(PREFIX))

uninstall:  ## remove exactly what make install put under PREFIX
	@packaging/install.sh uninstall $(abspath $(PREFIX))

# Builds the Debian package $(BUILD_DIR)/chess_<version>_<arch>.deb: the
# programs in /usr/games, their manual pages, the README and changelog, and
# xboard's plugin spec and logo. It builds only what the package holds.
deb: configure  ## build the Debian package in BUILD_DIR
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target deb_contents 1>&2
	@cd $(BUILD_DIR) && cpack -G DEB 1>&2
	@ls $(BUILD_DIR)/chess_*.deb

# Removes the build folders (only those cmake made: each holds CMakeFiles/).
# What make install put elsewhere stays, and make uninstall still removes it.
clean:  ## remove the build folders (make uninstall works after it)
	@for dir in $(BUILD_DIR) $(SANITIZE_DIR) $(TSAN_DIR) $(FUZZ_DIR); do \
	  if [ -d "$$dir/CMakeFiles" ]; then rm -rf "$$dir"; fi; \
	done

help:  ## list these targets
	@echo "make TARGET [VARIABLE=value ...], TARGET one of:"
	@awk -F':.*## ' '/^[a-z]+:.*## / { printf "  %-10s %s\n", $$1, $$2 }' $(firstword $(MAKEFILE_LIST))
	@echo "VARIABLE, with its value now:"
	@printf '  %-13s %s\n' PREFIX '$(PREFIX)' BUILD_DIR '$(BUILD_DIR)' SANITIZE_DIR '$(SANITIZE_DIR)' \
	  TSAN_DIR '$(TSAN_DIR)' FUZZ_DIR '$(FUZZ_DIR)' FUZZ_SECONDS '$(FUZZ_SECONDS)' JOBS '$(JOBS)' \
	  CMAKE_FLAGS '$(CMAKE_FLAGS)'
