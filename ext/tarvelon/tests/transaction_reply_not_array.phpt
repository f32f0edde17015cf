--TEST--
tarv_run_transaction: a $reply that a request value made something else than an array receives the reply in a new array, the old value released only after the fill, also when that release would run the cycle collector
--FILE--
<?php
// Without a server URL the transaction fails at once: the reply is
// _errorInfo alone.
$config = ['merchantID' => 'shop'];

final class Plain
{
    public $stale = 'from the object';
}

// A garbage cycle whose destructor assigns $reply while $armed.
final class Cycle
{
    public $self;

    public function __destruct()
    {
        if ($GLOBALS['armed']) {
            $GLOBALS['reply'] = 'gone';
        }
    }
}

// Leaves the cycle collector's buffer one root short of its threshold: the
// next possible root runs the collector, and the cycles' destructors.
function fill_root_buffer(): void
{
    // The last cycle becomes a root when this function's variable goes.
    while (gc_status()['roots'] < gc_status()['threshold'] - 2) {
        $cycle = new Cycle();
        $cycle->self = $cycle;
    }
}

// A request value that replaces $reply by the value it was made with.
final class ReplacesReply
{
    public function __construct(private Closure $make, private bool $fillRoots = false)
    {
    }

    public function __toString(): string
    {
        $GLOBALS['reply'] = ($this->make)();
        if ($this->fillRoots) {
            fill_root_buffer();
        }
        return 'note';
    }
}

$armed = false;
$cases = [
    'an integer' => [fn () => 42, false],
    'a string' => [fn () => 'text', false],
    'null' => [fn () => null, false],
    'an object with a property' => [fn () => new Plain(), false],
    'an object, with the collector due' => [fn () => new Plain(), true],
];
foreach ($cases as $case => [$make, $fillRoots]) {
    $reply = ['earlier' => 'replaced with the variable'];
    $armed = $fillRoots;
    $status = tarv_run_transaction($config, ['amount' => '5.00', 'note' => new ReplacesReply($make, $fillRoots)], $reply);
    $armed = false;
    echo "$case: $status ", json_encode($reply), "\n";
}
gc_collect_cycles();
?>
--EXPECT--
an integer: 1 {"_errorInfo":"targetAPIVersion or namespaceURI is required."}
a string: 1 {"_errorInfo":"targetAPIVersion or namespaceURI is required."}
null: 1 {"_errorInfo":"targetAPIVersion or namespaceURI is required."}
an object with a property: 1 {"_errorInfo":"targetAPIVersion or namespaceURI is required."}
an object, with the collector due: 1 {"_errorInfo":"targetAPIVersion or namespaceURI is required."}
