"""Lists the test cases of test files, as Python's own unittest loader finds them, so that the
build can make a CTest of each file, class or case.

    python3 list_tests.py FILE...

prints "FILE Class.test_name" a line, in each file's order. A case is listed under the class
that defines it: a class that inherits another's tests runs only its own. A file that cannot
be imported or loaded, or holds no test, ends the run with a non-zero status."""

import importlib
import inspect
import os
import sys
import unittest


def flatten(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from flatten(test)
        else:
            yield test


def cases(path):
    directory, name = os.path.split(os.path.abspath(path))
    if directory not in sys.path:
        sys.path.insert(0, directory)
    module = importlib.import_module(os.path.splitext(name)[0])
    loader = unittest.TestLoader()
    suite = loader.loadTestsFromModule(module)
    if loader.errors:
        raise RuntimeError("\n".join(loader.errors))
    found = []
    for test in flatten(suite):
        cls, method = type(test), test._testMethodName
        if cls.__module__ != module.__name__ or method not in vars(cls):
            continue
        position = (inspect.getsourcelines(cls)[1], inspect.getsourcelines(vars(cls)[method])[1])
        found.append((position, f"{cls.__name__}.{method}"))
    return [case for _, case in sorted(found)]


def main(paths):
    for path in paths:
        listed = cases(path)
        if not listed:
            print(f"{path} has no test", file=sys.stderr)
            return 1
        for case in listed:
            print(path, case)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
