"""Where the texts written in C++ source go: each string literal with the call whose argument it
is, or, outside any call, the name that holds it (the variable or table it initialises, where it is
declared and the block it lives in, or the function it is returned from); and the functions that
hand one of their arguments to the message catalogue, found from their bodies, with the names their
calls read. The key check uses these to tell a text that reaches the catalogue from one that is
shown as written: a held text reaches it only when a lookup reads that very variable, inside the
block that declares it (anywhere in its file for a table outside any function), not some other
variable of the same name."""

import bisect
from collections import namedtuple

import c_literals

CATALOGUE_FUNCTIONS = ("GetMessageText", "GetMessageTextW")
# Constructors that only change a text's type: a literal wrapped in one is still the argument of
# the call around it.
TEXT_WRAPPERS = {"string_view", "wstring_view", "string", "wstring", "WideString", "Utf8String"}
# Words followed by a parenthesis that are no calls.
_NOT_CALLS = {"if", "while", "for", "switch", "return", "sizeof", "alignof", "decltype", "catch",
              "static_assert", "noexcept", "defined"}
# Words that may stand between a function's parameter list and its body.
_QUALIFIERS = {"const", "noexcept", "override", "final"}
# Words before a brace that opens a body, not a list that initialises a name.
_BODY_WORDS = {"namespace", "struct", "class", "union", "enum", "else", "do", "try", "extern"}
_TEXT_TYPES = {"char", "wchar_t", "string_view", "wstring_view", "string", "wstring"}

# A literal (adjacent literals joined): its text, whether it is wide, the call it is an argument
# of and the argument's index (call None outside any call), the name holding it outside a call
# (None when there is none), and the line it starts on. For a variable or table holding it:
# declared_at, the index of the token that declares the name (in c_literals.tokenize's tokens),
# and scope, the token range (first, last) of the block it is declared in, None outside any block
# but a namespace's. Both are None for a function returning it.
Literal = namedtuple("Literal", "text wide call argument holder line declared_at scope")
# A name that an argument handed to the catalogue reads: the token where it is read, whether it
# is read through the loop variable of a range-for over it, and whether it is called there.
Read = namedtuple("Read", "name at through_loop called")


def _tokens(source):
    """The tokens of c_literals.tokenize with the line each starts on."""
    tokens, offsets = c_literals.tokenize_with_offsets(source)
    line_starts = [0] + [at + 1 for at, ch in enumerate(source) if ch == "\n"]
    return tokens, [bisect.bisect_right(line_starts, offset) for offset in offsets]


class _Frame:
    def __init__(self, opener, call, function=None, at=None, block=False):
        self.opener = opener      # "(", "[" or "{"
        self.call = call          # the function called, for "(" and for "name{"
        self.argument = 0
        self.function = function  # for the body of a function definition: its name
        self.at = at              # the token index of the opener
        self.block = block        # a brace that opens a block of declarations, not a list


def _call_name(tokens, index):
    """The function called by the parenthesis at index, or None for grouping, casts and keywords."""
    if index == 0 or tokens[index - 1][0] != "ident":
        return None
    name = tokens[index - 1][1]
    return None if name in _NOT_CALLS else name


def _body_function(tokens, index, closed_call):
    """The function whose body the brace at index opens, or None."""
    i = index - 1
    while i >= 0 and tokens[i][0] == "ident" and tokens[i][1] in _QUALIFIERS:
        i -= 1
    if i >= 0 and tokens[i] == ("punct", ")"):
        return closed_call.get(i)
    return None


def _opens_block(tokens, index, stack):
    """Whether the brace at index opens a block (a body, a statement block, a class or a namespace)
    rather than a list that initialises something."""
    if index == 0:
        return True
    kind, value = tokens[index - 1]
    if (kind, value) == ("punct", ")") or (kind == "ident" and value in _QUALIFIERS):
        return True  # a function's or a lambda's body, or a statement's block
    if kind == "string":
        return True  # extern "C" {
    if kind == "punct" and value in ";}:":
        return True
    if (kind, value) == ("punct", "{"):
        return not stack or stack[-1].block
    if kind == "ident":
        before = tokens[index - 2] if index > 1 else ("punct", ";")
        return value in _BODY_WORDS or before[1] in _BODY_WORDS
    return False


def _opens_namespace(tokens, index):
    """Whether the brace at index opens a namespace (or an extern "C" block): its names are the
    file's."""
    i = index - 1
    while i >= 0 and (tokens[i][0] == "ident" or tokens[i] == ("punct", ":")):
        if tokens[i] == ("ident", "namespace"):
            return True
        i -= 1
    return index > 0 and tokens[index - 1][0] == "string"


def literals(source):
    """Every string literal of the source as a Literal, in source order."""
    tokens, lines = _tokens(source)
    stack = []
    found = []
    closed_call = {}  # index of a ")" -> the call it closed
    i = 0
    while i < len(tokens):
        kind, value = tokens[i]
        if kind == "string":
            start = i
            pieces = []
            wide = value[0] in ("L", "u", "U")
            while i < len(tokens) and tokens[i][0] == "string":
                pieces.append(c_literals.decode_literal(*tokens[i][1]))
                i += 1
            call, argument = _enclosing_call(stack)
            holder, declared_at = (None, None) if call is not None else _holder(tokens, start, stack)
            scope = None
            if declared_at is not None:
                block = next((frame for frame in reversed(stack) if frame.block), None)
                if block is not None and not _opens_namespace(tokens, block.at):
                    scope = (block.at, _closing(tokens, block.at))
            found.append(Literal("".join(pieces), wide, call, argument, holder, lines[start], declared_at, scope))
            continue
        if kind == "punct":
            if value == "(":
                stack.append(_Frame("(", _call_name(tokens, i)))
            elif value == "[":
                stack.append(_Frame("[", None))
            elif value == "{":
                # Only a text wrapper's braces make a call; other braces open a body or a list.
                wrapper = i > 0 and tokens[i - 1][0] == "ident" and tokens[i - 1][1] in TEXT_WRAPPERS
                stack.append(_Frame("{", tokens[i - 1][1] if wrapper else None,
                                    _body_function(tokens, i, closed_call), i,
                                    not wrapper and _opens_block(tokens, i, stack)))
            elif value in ")]}" and stack:
                frame = stack.pop()
                if value == ")":
                    closed_call[i] = frame.call
            elif value == "," and stack:
                stack[-1].argument += 1
            elif value == ";" and stack and stack[-1].opener == "(":
                stack[-1].argument += 1  # a for statement's clauses
        i += 1
    return found


def _enclosing_call(stack):
    """(call, argument index) of the innermost call around the top of the stack, looking through
    grouping parentheses and text wrappers; (None, None) when a brace that is no call comes first."""
    for frame in reversed(stack):
        if frame.opener == "[":
            return None, None
        if frame.call is None:
            if frame.opener == "{":
                return None, None
            continue
        if frame.call in TEXT_WRAPPERS:
            continue
        return frame.call, frame.argument
    return None, None


def _holder(tokens, start, stack):
    """(name, index of its token) of the variable a literal outside any call initialises or is
    assigned to, (name, None) of the function that returns it, or (None, None)."""
    depth = 0
    i = start - 1
    while i >= 0:
        kind, value = tokens[i]
        if kind == "punct" and value in ")]}":
            depth += 1
        elif kind == "punct" and value in "([":
            depth -= 1 if depth > 0 else 0
        elif kind == "punct" and value == "{":
            if depth > 0:
                depth -= 1
            elif i > 0 and tokens[i - 1] == ("ident", "return"):
                return _returning_function(stack), None
            elif i > 0 and tokens[i - 1][0] == "ident":
                # "name{...}" initialises name; a body follows a keyword or a type's name.
                before = tokens[i - 2] if i > 1 else ("punct", ";")
                if tokens[i - 1][1] in _BODY_WORDS or before[1] in _BODY_WORDS:
                    return _returning_function(stack), None
                return tokens[i - 1][1], i - 1
            elif i == 0 or tokens[i - 1] not in (("punct", "="), ("punct", ","), ("punct", "{"),
                                                  ("punct", "(")):
                return _returning_function(stack), None
        elif depth == 0 and kind == "punct" and value == ";":
            return None, None
        elif depth == 0 and kind == "punct" and value == "=":
            j = i - 1
            while j >= 0 and tokens[j] == ("punct", "]"):  # an array's bounds
                while j >= 0 and tokens[j] != ("punct", "["):
                    j -= 1
                j -= 1
            return (tokens[j][1], j) if j >= 0 and tokens[j][0] == "ident" else (None, None)
        elif depth == 0 and tokens[i] == ("ident", "return"):
            return _returning_function(stack), None
        i -= 1
    return None, None


def _returning_function(stack):
    for frame in reversed(stack):
        if frame.function is not None:
            return frame.function
    return None


def _closing(tokens, start):
    """The index of the bracket that closes the one at start (the end when none does)."""
    opener = tokens[start]
    closer = ("punct", {"(": ")", "{": "}", "[": "]"}[opener[1]])
    depth = 0
    for index in range(start, len(tokens)):
        if tokens[index] == opener:
            depth += 1
        elif tokens[index] == closer:
            depth -= 1
            if depth == 0:
                return index
    return len(tokens)


def _functions(tokens):
    """(name, [parameter names of text type by index], body tokens) of each function definition."""
    definitions = []
    for i, token in enumerate(tokens):
        if token != ("punct", "(") or _call_name(tokens, i) is None:
            continue
        j = _closing(tokens, i)
        k = j + 1
        while k < len(tokens) and tokens[k][0] == "ident" and tokens[k][1] in _QUALIFIERS:
            k += 1
        if k >= len(tokens) or tokens[k] != ("punct", "{"):
            continue
        parameters = []
        current = []
        for token in tokens[i + 1:j] + [("punct", ",")]:
            if token == ("punct", ","):
                names = [value for kind, value in current if kind == "ident"]
                text = any(value in _TEXT_TYPES for value in names)
                parameters.append(names[-1] if text and names else None)
                current = []
            else:
                current.append(token)
        definitions.append((tokens[i - 1][1], parameters, tokens[k + 1:_closing(tokens, k)]))
    return definitions


def _call_argument_indexes(tokens, names):
    """(name, [token indexes of each argument]) of every call of one of names."""
    calls = []
    for i in range(len(tokens) - 1):
        if tokens[i][0] != "ident" or tokens[i][1] not in names or tokens[i + 1] != ("punct", "("):
            continue
        arguments = [[]]
        depth = 0
        for at in range(i + 1, len(tokens)):
            token = tokens[at]
            if token[0] == "punct" and token[1] in "([{":
                depth += 1
                if depth == 1:
                    continue
            elif token[0] == "punct" and token[1] in ")]}":
                depth -= 1
                if depth == 0:
                    break
            if depth == 1 and token == ("punct", ","):
                arguments.append([])
            else:
                arguments[-1].append(at)
        calls.append((tokens[i][1], arguments))
    return calls


def call_arguments(tokens, names):
    """(name, [argument token lists]) of every call of one of names."""
    return [(name, [[tokens[at] for at in argument] for argument in arguments])
            for name, arguments in _call_argument_indexes(tokens, names)]


def lookup_functions(sources):
    """name -> the argument indexes it hands to the catalogue, for the catalogue's own entry points
    and every function of the sources that passes a text parameter on to one of them (directly or
    through another such function)."""
    lookups = {name: {0} for name in CATALOGUE_FUNCTIONS}
    definitions = [definition for source in sources for definition in _functions(c_literals.tokenize(source))]
    changed = True
    while changed:
        changed = False
        for name, parameters, body in definitions:
            looked_up = set()
            for called, arguments in call_arguments(body, lookups):
                for index in lookups[called]:
                    if index < len(arguments):
                        named = {value for kind, value in arguments[index] if kind == "ident"}
                        looked_up |= {at for at, parameter in enumerate(parameters) if parameter in named}
            if looked_up - lookups.get(name, set()):
                lookups[name] = lookups.get(name, set()) | looked_up
                changed = True
    return lookups


def lookup_reads(source, lookups):
    """Every Read of a name in an argument that a lookup function hands to the catalogue. A
    range-for loop's variable read there reads the table the loop runs over, at the loop (the
    table's texts are then looked up one by one, whichever of their fields the loop hands on)."""
    tokens = c_literals.tokenize(source)
    loops = {}  # loop variable -> [(index of the for, table, index of the table's token)]
    for i in range(len(tokens) - 4):
        if tokens[i] == ("ident", "for") and tokens[i + 1] == ("punct", "("):
            j = i + 2
            while j < len(tokens) - 2 and tokens[j] not in (("punct", ":"), ("punct", ";"), ("punct", ")")):
                j += 1
            if tokens[j] == ("punct", ":") and tokens[j - 1][0] == "ident" and tokens[j + 1][0] == "ident":
                loops.setdefault(tokens[j - 1][1], []).append((i, tokens[j + 1][1], j + 1))
    reads = []
    for called, arguments in _call_argument_indexes(tokens, lookups):
        for index in lookups[called]:
            if index >= len(arguments):
                continue
            for at in arguments[index]:
                kind, value = tokens[at]
                if kind != "ident":
                    continue
                reads.append(Read(value, at, False, tokens[at + 1] == ("punct", "(")))
                loop = [entry for entry in loops.get(value, ()) if entry[0] < at]
                if loop:
                    _, table, table_at = loop[-1]
                    reads.append(Read(table, table_at, True, False))
    return reads


def reaches_lookup(literal, reads, calls):
    """Whether a literal held by a name reaches the catalogue: a variable or table when a lookup
    of its own file (reads, from lookup_reads) reads that very declaration (after it, inside its
    block; a wide text, a key never drawn as written, also through a range-for over it); a
    function returning it when a lookup anywhere calls it (calls: the names called in lookups)."""
    if literal.holder is None:
        return False
    if literal.declared_at is None:
        return literal.holder in calls
    first, last = literal.scope or (-1, float("inf"))
    return any(read.name == literal.holder and not read.called and (literal.wide or not read.through_loop)
               and literal.declared_at < read.at and first < read.at < last for read in reads)
