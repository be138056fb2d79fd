"""The tally of the checks that a test script makes: each check prints one
line, and the script ends with the line "N passed, M failed"."""

passed = failed = 0


def report(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print(f"ok   {what}")
    else:
        failed += 1
        print(f"FAIL {what}{': ' + detail if detail else ''}")


def summary():
    """Prints the tally; gives the exit status, 1 when anything failed."""
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0
