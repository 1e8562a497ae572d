# `make run` and `make test` do all set-up on a fresh Debian 12 machine.
.PHONY: deps build run test sanitize tsan bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	@bash scripts/build.sh

run: build
	./build/app/talvoru

test: build
	@bash scripts/test.sh

# The C++ suites under AddressSanitizer and UndefinedBehaviorSanitizer, in build-sanitize/.
sanitize: deps
	@bash scripts/sanitize.sh

# The C++ suites under ThreadSanitizer, in build-tsan/.
tsan: deps
	@bash scripts/tsan.sh

bench: build
	@bash bench/run.sh

# FUZZ_SECONDS (each target, default 600) and FUZZ_JOBS (at once, default 2).
fuzz:
	@bash scripts/fuzz.sh

clean:
	rm -rf build build-sanitize build-tsan build-fuzz
