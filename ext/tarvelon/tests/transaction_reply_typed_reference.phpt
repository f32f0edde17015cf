--TEST--
tarv_run_transaction: a $reply that a request value bound to a typed property which cannot hold an array gives PHP's own TypeError before anything is sent; a property that can hold an array receives the reply
--FILE--
<?php
require __DIR__ . '/gateway.inc';
$gateway = new GatewaySimulator();

final class Holder
{
    public string $text = '';
    public int $number = 0;
    public ?string $maybeText = null;
    public ?array $maybeArray = null;
    public array $list = [];
    public mixed $anything = null;
    public iterable $items = [];
}

// A request value whose conversion gives $reply a new value and binds it
// to properties of the holder.
final class BindsReply
{
    public function __construct(private Holder $holder, private mixed $value, private array $properties)
    {
    }

    public function __toString(): string
    {
        $GLOBALS['reply'] = $this->value;
        foreach ($this->properties as $property) {
            $this->holder->$property = &$GLOBALS['reply'];
        }
        return 'note';
    }
}

$cases = [
    'string' => ['text', ['text']],
    'int' => [5, ['number']],
    '?array and ?string' => [null, ['maybeArray', 'maybeText']],
    'array' => [['earlier' => 'stays'], ['list']],
    '?array' => [null, ['maybeArray']],
    'mixed' => ['text', ['anything']],
    'iterable' => [new ArrayIterator([]), ['items']],
];
foreach ($cases as $case => [$value, $properties]) {
    $holder = new Holder();
    // A new variable, not the one bound to the last case's property.
    unset($reply);
    $reply = [];
    $before = count($gateway->records());
    try {
        $result = 'status ' . tarv_run_transaction($gateway->config(),
            ['amount' => '5.00', 'note' => new BindsReply($holder, $value, $properties)], $reply);
        // Shows that the property is bound to the variable itself.
        $reply['merchantReferenceCode'] = 'same variable';
    } catch (TypeError $e) {
        $result = $e->getMessage();
    }
    $sent = count($gateway->records()) - $before;
    $property = $properties[0];
    echo "$case: $result; sent $sent; \$$property: ", json_encode($holder->$property), "\n";
}
?>
--EXPECTF--
string: Cannot assign array to reference held by property Holder::$text of type string; sent 0; $text: "text"
int: Cannot assign array to reference held by property Holder::$number of type int; sent 0; $number: 5
?array and ?string: Cannot assign array to reference held by property Holder::$maybeArray of type ?array and property Holder::$maybeText of type ?string, as this would result in an inconsistent type conversion; sent 0; $maybeArray: null
array: status 0; sent 1; $list: {"earlier":"stays","reasonCode":"100","decision":"ACCEPT","requestId":"%d","merchantReferenceCode":"same variable"}
?array: status 0; sent 1; $maybeArray: {"reasonCode":"100","decision":"ACCEPT","requestId":"%d","merchantReferenceCode":"same variable"}
mixed: status 0; sent 1; $anything: {"reasonCode":"100","decision":"ACCEPT","requestId":"%d","merchantReferenceCode":"same variable"}
iterable: status 0; sent 1; $items: {"reasonCode":"100","decision":"ACCEPT","requestId":"%d","merchantReferenceCode":"same variable"}
