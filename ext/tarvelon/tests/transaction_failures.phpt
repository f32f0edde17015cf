--TEST--
tarv_run_transaction: a SOAP fault and an HTTP error reach the script as statuses and reply elements
--FILE--
<?php
require __DIR__ . '/gateway.inc';
$gateway = new GatewaySimulator();
$config = $gateway->config();
$request = ['merchantReferenceCode' => 'order-2001', 'authorizeService_run' => 'true', 'amount' => '5.00'];

$cases = [
    'server fault' => 'serverFault',
    'HTTP error' => 'serviceUnavailable',
];
foreach ($cases as $case => $outcome) {
    $reply = [];
    $status = tarv_run_transaction($config, $request + ['simulatorOutcome' => $outcome], $reply);
    echo "$case: $status\n";
    ksort($reply);
    foreach ($reply as $name => $value) {
        echo "  $name: ", strlen($value) > 60 ? substr($value, 0, 40) . '...' : addcslashes($value, "\n"), "\n";
    }
}
var_dump(TARV_S_SERVER_FAULT, TARV_S_HTTP_ERROR);
?>
--EXPECTF--
server fault: 6
  _faultCode: %s
  _faultDocument: %s
  _faultRequestID: %s
  _faultString: The gateway could not finish the request
HTTP error: 8
  _errorInfo: %s
  _rawReply: %s
int(6)
int(8)
