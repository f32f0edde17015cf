<?php
// Authorises a card payment in the NVP form: the request is an array of field
// names and values, sent as name=value lines.
require __DIR__ . '/show_reply.php';

$config = example_config($argv);
$request = [
    'merchantReferenceCode' => 'order-1001',
    'authorizeService_run' => 'true',
    'cardNumber' => '4111111111111111',
    'cardExpirationMonth' => '12',
    'cardExpirationYear' => '2031',
    'cardVerificationValue' => '123',
    'amount' => '49.90',
    'currency' => 'EUR',
];
$reply = [];
$status = tarv_run_transaction($config, $request, $reply);
show_reply('Card authorisation, NVP form', $status, $reply);
